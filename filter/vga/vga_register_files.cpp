#include "vga_register_files.h"

#include <vector>

#include "register_access.h"
#include "register_batch_file.h"
#include "register_port_mutex.h"
#include "trace_log.h"

namespace tandro {
namespace {

constexpr uint16_t kClockStatusRegister = 0xD158;  // bank 1: bit 0 set when the clock is right
constexpr uint16_t kVgaModeRegister = 0xF6A0;      // bank 0
constexpr uint16_t kSensorClockRegister = 0x11;    // bank 3
constexpr uint16_t kSensorClockFix = 0x0F;
constexpr uint16_t kPowerRegister = 0xF007;        // bank 0: bit 4 powers the sensor
constexpr uint16_t kOutputRegister = 0xF010;       // bank 0
constexpr uint16_t kSensorControlRegister = 0x207; // bank 2
constexpr uint16_t kStandbyRegister = 0x626;       // bank 2

bool NamesFile(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsYuy2(const CaptureFormat& f, LONG width, LONG height) {
  return f.width == width && f.height == height && f.subtype == MEDIASUBTYPE_YUY2;
}

// Reads a register and writes it back changed; nothing is written when the read failed.
template <class Change>
HRESULT Modify(RegisterPort& port, uint16_t address, Change change) {
  uint16_t value = 0;
  HRESULT hr = port.Read(address, &value);
  if (FAILED(hr)) return hr;
  return port.Write(address, static_cast<uint16_t>(change(value)));
}

// Every line is sent, whatever the camera made of the ones before: a refused line leaves the
// others as set up as they can be. Results: S_OK when every line took, the first refusal
// otherwise.
HRESULT WriteLines(RegisterPort& port, const std::vector<RegisterWrite>& writes) {
  HRESULT first = S_OK;
  for (const RegisterWrite& w : writes) {
    const HRESULT hr = port.Write(w.address, w.value);
    if (FAILED(hr) && SUCCEEDED(first)) {
      TraceLog(L"Register file: line 0x%04X := 0x%04X refused (0x%08X); the file goes on",
               w.address, w.value, static_cast<unsigned>(hr));
      first = hr;
    }
  }
  return first;
}

HRESULT ReadLines(const std::wstring& path, std::vector<RegisterWrite>* writes) {
  return ReadRegisterBatchFile(path, writes) ? S_OK : HRESULT_FROM_WIN32(ERROR_READ_FAULT);
}

// Notes a failed access and lets the sequence go on; the first failure is kept for the result.
class Steps {
 public:
  explicit Steps(const wchar_t* what) : what_(what) {}
  bool Ok(HRESULT hr, const wchar_t* step) {
    if (SUCCEEDED(hr)) return true;
    TraceLog(L"%ls: %ls failed (0x%08X); the sequence goes on", what_, step,
             static_cast<unsigned>(hr));
    if (SUCCEEDED(first_)) first_ = hr;
    return false;
  }
  HRESULT First() const { return first_; }

 private:
  const wchar_t* what_;
  HRESULT first_ = S_OK;
};

// 0xF007 bit 4 set (bank 0), then 0x207 bit 4 cleared and bit 7 set (bank 2); each step is tried
// whatever the one before gave.
HRESULT Wake(RegisterPort& port) {
  Steps steps(L"VGA wake");
  if (steps.Ok(port.SelectBank(0), L"bank 0"))
    steps.Ok(Modify(port, kPowerRegister, [](uint16_t r) { return r | 0x10; }), L"0xF007");
  Sleep(2);
  if (steps.Ok(port.SelectBank(2), L"bank 2"))
    steps.Ok(Modify(port, kSensorControlRegister, [](uint16_t g) { return (g & 0xFFEF) | 0x80; }),
             L"0x207");
  return steps.First();
}

}  // namespace

HRESULT ApplyVgaRegisterFiles(IBaseFilter* source, const std::wstring& vgaPath,
                              const CaptureFormat& format, int32_t* registerFileApplied) {
  if (!NamesFile(vgaPath)) return S_FALSE;
  RegisterPort port(source);
  if (FAILED(port.Status())) return port.Status();
  RegisterPortLock lock;
  if (!lock.Held()) return lock.Result();

  // Every step is tried and the set-up goes on past a refused one; the first refusal is the
  // result.
  Steps steps(L"VGA set-up");
  bool clockFix = false;
  if (IsYuy2(format, 320, 240)) {
    uint16_t clock = 0;
    if (steps.Ok(port.SelectBank(1), L"bank 1") &&
        steps.Ok(port.Read(kClockStatusRegister, &clock), L"0xD158 read"))
      clockFix = (clock & 1) == 0;
  }
  if (IsYuy2(format, 640, 480)) {
    if (steps.Ok(port.SelectBank(0), L"bank 0"))
      steps.Ok(port.Write(kVgaModeRegister, 0), L"0xF6A0 write");
  }
  // The file's lines and the marker are bank 0's: a camera that refuses the select would take
  // them into whatever bank the last sequence left selected, so nothing more is sent.
  if (!steps.Ok(port.SelectBank(0), L"bank 0")) return steps.First();
  // A marker that cannot be read is no proof of a set-up: the file runs.
  uint16_t marker = 0xFFFF;
  const bool markerRead = steps.Ok(port.Read(kRegisterFileMarker, &marker), L"marker read");
  if (markerRead && marker == kRegisterFileMarkerVga) {
    // A wake, whole or not, is no fresh file: the first frames stay black.
    *registerFileApplied = 0;
    steps.Ok(Wake(port), L"wake");
    return steps.First();
  }
  std::vector<RegisterWrite> writes;
  if (!steps.Ok(ReadLines(vgaPath, &writes), L"register file read")) return steps.First();
  *registerFileApplied = 1;
  // Only a file that took whole is marked: a camera that refused part of it gets the file again
  // at the next Run instead of the wake.
  if (steps.Ok(WriteLines(port, writes), L"register file") &&
      steps.Ok(port.SelectBank(0), L"bank 0"))
    steps.Ok(port.Write(kRegisterFileMarker, kRegisterFileMarkerVga), L"marker write");
  if (clockFix && steps.Ok(port.SelectBank(3), L"bank 3"))
    steps.Ok(port.Write(kSensorClockRegister, kSensorClockFix), L"0x11 write");
  return steps.First();
}

HRESULT ApplySizeRegisterFile(IBaseFilter* source, const std::wstring& path) {
  if (!NamesFile(path)) return S_FALSE;
  RegisterPort port(source);
  if (FAILED(port.Status())) return port.Status();
  RegisterPortLock lock;
  if (!lock.Held()) return lock.Result();
  // The files hold controller registers: bank 0, whatever the step before left selected. Without
  // that select the lines would land in that bank, so none is sent.
  std::vector<RegisterWrite> writes;
  if (HRESULT hr = ReadLines(path, &writes); FAILED(hr)) return hr;
  if (HRESULT hr = port.SelectBank(0); FAILED(hr)) {
    TraceLog(L"Register file: bank 0 refused (0x%08X); no line sent", static_cast<unsigned>(hr));
    return hr;
  }
  return WriteLines(port, writes);
}

HRESULT PowerDownSensor(IBaseFilter* source) {
  RegisterPort port(source);
  if (FAILED(port.Status())) return port.Status();
  RegisterPortLock lock;
  if (!lock.Held()) return lock.Result();
  // The first access tells whether the camera is still there: one that has gone refuses it, and
  // is sent nothing more.
  HRESULT first = port.SelectBank(0);
  if (FAILED(first)) {
    TraceLog(L"Power-down: the camera refused its first access (0x%08X); nothing more is sent",
             static_cast<unsigned>(first));
    return first;
  }
  auto note = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    return SUCCEEDED(hr);
  };
  note(Modify(port, kOutputRegister, [](uint16_t a) { return a & 0xFF6F; }));
  if (note(port.SelectBank(2))) {
    note(Modify(port, kSensorControlRegister, [](uint16_t g) { return g | 0x90; }));
    note(port.Write(kStandbyRegister, 2));
  }
  if (note(port.SelectBank(0)))
    note(Modify(port, kPowerRegister, [](uint16_t r) { return r & 0xFFEF; }));
  return first;
}

HRESULT PrepareVgaRun(IBaseFilter* source) {
  RegisterPort port(source);
  if (FAILED(port.Status())) return port.Status();
  RegisterPortLock lock;
  if (!lock.Held()) return lock.Result();
  HRESULT hr = port.SelectBank(1);
  if (FAILED(hr)) return hr;
  return port.Write(0xD007, 0);
}

}  // namespace tandro
