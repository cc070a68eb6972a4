// The OV3640 sensor's auto-focus commands and the exposure hand-over around a still capture.
// Every step's failure ends its sequence: -301 for a failed read, -302 for a failed write; on a
// device without a register path the sequences report 1, as the register exports do. Each bank
// select and the accesses that follow it run under the register port's lock, so another caller's
// bank select never lands between them; the lock is let go only over the pauses, after which the
// sequences select their bank again.
#include <windows.h>

#include <cstdio>
#include <optional>

#include "capture_exposure.h"
#include "library_state.h"
#include "qel_utility.h"
#include "register_port_mutex.h"

using namespace qel::utility;

namespace {

constexpr uint32_t kBank = 0xD160, kSensorBank = 3, kControllerBank = 1;
constexpr uint32_t kFocusCommand = 0x3F00, kFocusRestart = 0xD0B1;
constexpr uint32_t kSensorGain = 0x3001, kExposureHigh = 0x3002, kExposureLow = 0x3003;
constexpr uint32_t kControl3013 = 0x3013, kControl3014 = 0x3014, kReg302D = 0x302D,
                   kReg302E = 0x302E;
constexpr uint32_t kLightFrequency = 0xD02C, kCaptureFlag = 0xD153, kCaptureBit = 0x2000;
constexpr int32_t kReadFailed = -301, kWriteFailed = -302;

// A sequence of accesses on device 0 that remembers its first failure and skips what follows,
// holding the port lock from its start to its end except over its pauses.
class Sequence {
 public:
  explicit Sequence(QuorvelADevice* d) : m_d(d) { Lock(); }
  bool Ok() const { return m_result == 0; }
  void Pause(DWORD ms) {
    m_lock.reset();
    Sleep(ms);
    Lock();
  }
  int32_t Result() const { return m_result; }
  void Write(uint32_t address, uint32_t value, int32_t failure = kWriteFailed) {
    if (Ok() && m_d->WriteRegister(address, value) != S_OK) m_result = failure;
  }
  uint32_t Read(uint32_t address, int32_t failure = kReadFailed) {
    uint32_t value = 0;
    if (Ok() && m_d->ReadRegister(address, &value) != S_OK) m_result = failure;
    return value;
  }

 private:
  void Lock() {
    m_lock.emplace();
    if (Ok() && !m_lock->Held()) m_result = static_cast<int32_t>(m_lock->Result());
  }

  QuorvelADevice* m_d;
  int32_t m_result = 0;
  std::optional<RegisterPortLock> m_lock;
};

// Driver type 2 reaches no register: its every access reports 1, and so does the sequence.
bool NoRegisterAccess(QuorvelADevice* d) { return d->m_nDriverType == kDriverOther; }

int32_t FocusCommand(std::initializer_list<uint32_t> commands) {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  if (NoRegisterAccess(d)) return 1;
  Sequence s(d);
  uint32_t command = 0;
  for (uint32_t c : commands) {
    s.Write(kBank, kSensorBank);
    s.Write(kFocusCommand, c);
    command = c;
  }
  if (!s.Ok()) return s.Result();
  s.Pause(50);
  s.Write(kBank, kSensorBank);
  const uint32_t state = s.Read(kFocusCommand);
  if (!s.Ok() || state != command) return s.Result();
  // The focus firmware did not take the command: restart it and send the command again.
  std::fputs("Reinit AF ...\n", stdout);
  std::fflush(stdout);
  s.Write(kBank, kControllerBank);
  s.Write(kFocusRestart, 0);
  s.Pause(3);
  s.Pause(300);
  s.Write(kBank, kSensorBank);
  s.Write(kFocusCommand, 2);
  s.Write(kFocusCommand, command);
  return s.Result();
}

}  // namespace

QEL_API int32_t QEL_CALL QEL_DoOV3640AF_Reset() { return FocusCommand({8}); }
QEL_API int32_t QEL_CALL QEL_DoOV3640AF_ShowFrame() { return FocusCommand({1}); }
QEL_API int32_t QEL_CALL QEL_DoOV3640AF_HideFrame() { return FocusCommand({2}); }
QEL_API int32_t QEL_CALL QEL_DoOV3640AF_Once() { return FocusCommand({2, 3}); }
QEL_API int32_t QEL_CALL QEL_DoOV3640AF_Continue() { return FocusCommand({2, 4}); }

QEL_API int32_t QEL_CALL QEL_CaptureOV3640Before(int32_t previewHeight, int32_t captureHeight,
                                                 int32_t previewTableFlag,
                                                 int32_t captureTableFlag) {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  if (NoRegisterAccess(d)) return 1;
  Sequence s(d);
  s.Write(kBank, kControllerBank);
  const uint32_t light = (s.Read(kLightFrequency) >> 9) & 1;
  s.Write(kBank, kSensorBank);
  const uint32_t control = s.Read(kControl3013);
  s.Write(kControl3013, control & ~5u);
  s.Write(kBank, kSensorBank);
  CaptureExposureInput in{};
  in.previewExposure = (s.Read(kExposureHigh) & 0xFF) * 256;
  in.previewExposure += s.Read(kExposureLow) & 0xFF;
  in.previewGain = s.Read(kSensorGain) & 0xFF;
  in.previewHeight = previewHeight;
  in.captureHeight = captureHeight;
  in.previewTableFlag = previewTableFlag;
  in.captureTableFlag = captureTableFlag;
  in.lightFrequencyFlag = light;
  if (!s.Ok()) return s.Result();  // nothing is computed from a failed preview read
  CaptureExposure out{};
  if (ComputeCaptureExposure(in, &out)) {
    s.Write(kBank, kSensorBank);
    s.Write(kExposureHigh, (out.exposure >> 8) & 0xFF);
    s.Write(kExposureLow, out.exposure & 0xFF);
    s.Write(kSensorGain, out.gainCode);
  }
  s.Write(kBank, kSensorBank);
  s.Read(kReg302D, kWriteFailed);
  s.Write(kBank, kControllerBank);
  const uint32_t flags = s.Read(kCaptureFlag);
  s.Write(kCaptureFlag, flags | kCaptureBit);
  return s.Result();
}

QEL_API int32_t QEL_CALL QEL_CaptureOV3640After() {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  if (NoRegisterAccess(d)) return 1;
  Sequence s(d);
  s.Write(kBank, kControllerBank);
  const uint32_t flags = s.Read(kCaptureFlag);
  s.Write(kCaptureFlag, flags & 0xDFFF);
  return s.Result();
}

QEL_API int32_t QEL_CALL QEL_CaptureOV3640NightMode(int32_t milliseconds) {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  if (NoRegisterAccess(d)) return 1;
  Sequence s(d);
  s.Write(kBank, kSensorBank);
  const uint32_t c14 = s.Read(kControl3014, kWriteFailed);
  s.Write(kControl3014, c14 & 0xFFF7);
  s.Write(kReg302D, 0);
  s.Write(kReg302E, 0);
  s.Write(kBank, kSensorBank);
  const uint32_t c13 = s.Read(kControl3013);
  s.Write(kControl3013, c13 | 5);
  if (!s.Ok()) return s.Result();
  // A negative pause would be an endless one.
  s.Pause(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0);
  s.Write(kBank, kSensorBank);
  const uint32_t again = s.Read(kControl3014, kWriteFailed);
  s.Write(kControl3014, again | 8);
  return s.Result();
}
