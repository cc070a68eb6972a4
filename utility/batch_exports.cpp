// Register batch files (the shared line format of common/register_batch_file.h) and the sensor's
// switches between YUV and raw output.
#include <windows.h>

#include <string>
#include <vector>

#include "library_state.h"
#include "qel_utility.h"
#include "register_batch_file.h"
#include "trace_log.h"

using namespace qel::utility;

namespace {

// Exports that write sensor registers: the KestrunFile calls apply a register batch file, line by
// line, to device 0 or to a device by index, and the YUV/raw switches write fixed tables to device
// 0. Every device call first gets its device from the library guard (GuardDevice0 or
// GuardDeviceByIdx) and returns 1 when there is none. The batch calls share ApplyBatchFile, whose
// Mode picks per-write tracing or a pause; the switches share WriteAll. QEL_RawMode_RGB24 works on
// the caller's buffer alone and touches no device.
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

// Sends each entry of the table in order; the results of the writes are not looked at.
template <size_t N>
void WriteAll(QuorvelADevice* d, const Write (&table)[N]) {
  for (const Write& w : table) d->WriteRegister(w.address, w.value);
}

// True only for an existing path that is not a directory; a null path is false.
bool NamesFile(const wchar_t* path) {
  if (!path) return false;
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Device0 writes to device 0 without tracing; ByIdxTraced traces each write with its result;
// ByIdxDelayed sleeps after each write, the last one included.
enum class Mode { Device0, ByIdxTraced, ByIdxDelayed };

// Every line's write, in file order; a failed write does not stop the file, and the first
// failure is the result.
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
  std::vector<RegisterWrite> writes;
  // The whole file is read before the first write, so a file that cannot be read changes no
  // register.
  if (!ReadRegisterBatchFile(path, &writes)) {
    TraceLog(L"QELUtility::%s cannot be read.", path);
    return 1;
  }
  // A negative pause would be an endless one.
  const DWORD pause = delayMs > 0 ? static_cast<DWORD>(delayMs) : 0;
  HRESULT first = S_OK;
  for (const RegisterWrite& w : writes) {
    const HRESULT hr = device->WriteRegister(w.address, w.value);
    if (mode == Mode::ByIdxTraced)
      TraceLog(L"idx=%d write addr =0x%x val =0x%x hr =0x%x", index, w.address, w.value,
               static_cast<unsigned>(hr));
    if (mode == Mode::ByIdxDelayed) Sleep(pause);
    // Example: write results S_OK, E_FAIL, E_INVALIDARG give E_FAIL.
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

// A type other than 1 or 2 gives -5, but only once device 0 is there; without it the result is 1.
QEL_API int32_t QEL_CALL QEL_YUV2RawEx(int32_t type) {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  if (type == 1) WriteAll(d, kYuvToRaw1);
  else if (type == 2) WriteAll(d, kYuvToRaw2);
  else return -5;
  return 0;
}

QEL_API int32_t QEL_CALL QEL_Raw2YUV() { return QEL_Raw2YUVEx(1); }

QEL_API int32_t QEL_CALL QEL_Raw2YUVEx(int32_t type) {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  if (type == 1) WriteAll(d, kRawToYuv1);
  else if (type == 2) WriteAll(d, kRawToYuv2);
  else return -5;
  return 0;
}

QEL_API void QEL_CALL QEL_RawMode_RGB24(uint8_t* image, int32_t width, int32_t height) {
  if (!image || width <= 0 || height <= 0) return;
  // Each pixel once, so odd sizes stay inside the image.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* p = image + i * 3;
    // Reads the bytes as B, G, R and makes a grey of the luma: black (0,0,0) gives (128>>8)+16 =
    // 16, white (255,255,255) gives (56228>>8)+16 = 235.
    const int y = ((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16;
    p[0] = p[1] = p[2] = static_cast<uint8_t>(y);
  }
}
