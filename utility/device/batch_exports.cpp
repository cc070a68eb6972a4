// Register batch files (the shared line format of register_batch_file.h) and the sensor's
// switches between YUV and raw output.
#include <windows.h>

#include <optional>
#include <new>
#include <string>
#include <vector>

#include "library_state.h"
#include "qel_utility.h"
#include "register_batch_file.h"
#include "register_port_mutex.h"
#include "trace_log.h"

using namespace qel::utility;

namespace {

constexpr uint32_t kBankSelectRegister = 0xD160;

struct Write {
  uint32_t address, value;
};

constexpr Write kYuvToRaw1[] = {{0x0001, 1},      {0x0008, 0x400}, {0x003A, 0},    {0xF506, 1},
                                {0xF214, 0x40},   {0xF20D, 2},     {0xF20C, 8},    {0xF20C, 0x0C}};
constexpr Write kYuvToRaw2[] = {{0x0016, 0xE6DF}, {0x321C, 0x3003}, {0x3330, 0x40}, {0x098C, 0xA115},
                                {0x0990, 2},      {0x098C, 0xA103}, {0x0990, 2}};
constexpr Write kRawToYuv1[] = {{0x0001, 1},    {0x0008, 0xC900}, {0x003A, 6}, {0xF506, 0},
                                {0xF214, 0},    {0xF20D, 0},      {0xF20C, 8}, {0xF20C, 0x0C}};
constexpr Write kRawToYuv2[] = {{0x3330, 0}};

// Every write of the table; the first failure is the result (1 on a device without a register
// path, as the register exports report).
template <size_t N>
int32_t WriteAll(QuorvelADevice* d, const Write (&table)[N]) {
  HRESULT first = S_OK;
  for (const Write& w : table) {
    const HRESULT hr = d->WriteRegister(w.address, w.value);
    if (first == S_OK && hr != S_OK) first = hr;
  }
  return static_cast<int32_t>(first);
}

// A batch file is a list of register writes; anything larger than this is no batch file.
constexpr ULONGLONG kMaxBatchFileBytes = 1024 * 1024;

ULONGLONG FileBytes(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool NamesFile(const wchar_t* path) {
  if (!path) return false;
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

enum class Mode { Device0, ByIdxTraced, ByIdxDelayed };

// Every line's write, in file order; a failed write does not stop the file, and the first
// failure is the result. A busy port ends it: at the first wait for the port lock that runs out,
// the bank select's or a line's own, with the lines before it left written.
int32_t ApplyBatchFile(const wchar_t* path, Mode mode, int32_t index, int32_t delayMs) {
  if (!NamesFile(path)) {
    TraceLog(L"QELUtility::%s is not existed.", path ? path : L"(null)");
    return 1;
  }
  QuorvelADevice* device = mode == Mode::Device0 ? GuardDevice0() : GuardDeviceByIdx(index);
  if (!device) {
    if (mode != Mode::Device0)
      TraceLog(L"QELUtility::CheckQuorvelInterfacePointer %d failed.", index);
    return 1;
  }
  const ULONGLONG bytes = FileBytes(path);
  if (bytes > kMaxBatchFileBytes) {
    TraceLog(L"QELUtility::%s is %llu bytes, more than a batch file holds.", path, bytes);
    return 1;
  }
  std::vector<RegisterWrite> writes;
  bool read = false;
  try {
    read = ReadRegisterBatchFile(path, &writes);
  } catch (const std::bad_alloc&) {
    read = false;
  }
  if (!read) {
    TraceLog(L"QELUtility::%s cannot be read.", path);
    return 1;
  }
  // A negative pause would be an endless one.
  const DWORD pause = delayMs > 0 ? static_cast<DWORD>(delayMs) : 0;
  HRESULT first = S_OK;
  // A line that selects a bank and the lines after it that address that bank stay together on
  // the port: the lock is held from the first bank select to the end of the file. A line before
  // it takes the lock for its own write.
  std::optional<RegisterPortLock> bankLock;
  auto timedOut = [&](HRESULT result) {
    // Another caller kept the port past the wait: every later line would wait again and fail the
    // same way, so the file ends with the time-out as its result.
    TraceLog(L"QELUtility::%s: the register port timed out", path);
    return static_cast<int32_t>(first != S_OK ? first : result);
  };
  for (const RegisterWrite& w : writes) {
    if (!bankLock && (w.address & 0xFFFF) == kBankSelectRegister) {
      bankLock.emplace();
      if (!bankLock->Held()) return timedOut(bankLock->Result());
    }
    const HRESULT hr = device->WriteRegister(w.address, w.value);
    if (mode == Mode::ByIdxTraced)
      TraceLog(L"idx=%d write addr =0x%x val =0x%x hr =0x%x", index, w.address, w.value,
               static_cast<unsigned>(hr));
    // The write's own wait for the lock ran out (the code the port lock gives).
    if (hr == HRESULT_FROM_WIN32(WAIT_TIMEOUT)) return timedOut(hr);
    if (mode == Mode::ByIdxDelayed) Sleep(pause);
    if (first == S_OK && hr != S_OK) first = hr;
  }
  return first;
}

}  // namespace

QEL_API int32_t QEL_CALL QEL_KestrunFile(const wchar_t* path) {
  return ApplyBatchFile(path, Mode::Device0, 0, 0);
}

QEL_API int32_t QEL_CALL QEL_KestrunFileByIdx(const wchar_t* path, int32_t index) {
  return ApplyBatchFile(path, Mode::ByIdxTraced, index, 0);
}

QEL_API int32_t QEL_CALL QEL_KestrunFileDelaymsByIdx(const wchar_t* path, int32_t ms,
                                                     int32_t index) {
  return ApplyBatchFile(path, Mode::ByIdxDelayed, index, ms);
}

QEL_API int32_t QEL_CALL QEL_YUV2Raw() { return QEL_YUV2RawEx(1); }

QEL_API int32_t QEL_CALL QEL_YUV2RawEx(int32_t type) {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  if (type == 1) return WriteAll(d, kYuvToRaw1);
  if (type == 2) return WriteAll(d, kYuvToRaw2);
  return -5;
}

QEL_API int32_t QEL_CALL QEL_Raw2YUV() { return QEL_Raw2YUVEx(1); }

QEL_API int32_t QEL_CALL QEL_Raw2YUVEx(int32_t type) {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  if (type == 1) return WriteAll(d, kRawToYuv1);
  if (type == 2) return WriteAll(d, kRawToYuv2);
  return -5;
}

QEL_API void QEL_CALL QEL_RawMode_RGB24(uint8_t* image, int32_t width, int32_t height) {
  if (!image || width <= 0 || height <= 0) return;
  // Each pixel once, so odd sizes stay inside the image.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* p = image + i * 3;
    const int y = ((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16;
    p[0] = p[1] = p[2] = static_cast<uint8_t>(y);
  }
}
