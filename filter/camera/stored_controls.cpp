#include "stored_controls.h"

#include "pipe_client.h"
#include "register_access.h"
#include "register_port_mutex.h"

namespace tandro {
namespace {

// The registers of the two register-backed settings.
constexpr uint16_t kLowLightRegister = 0xD047;          // bank 1: 0 off, 1 on
constexpr uint16_t kPowerLineDefaultRegister = 0xD675;  // bank 1: the camera's own default
constexpr uint16_t kSensorNightRegister = 0x3A00;       // bank 3: bit 2 with low light
constexpr uint16_t kSensorLowLightRegister = 0x3A05;    // bank 3: bit 6 with low light
constexpr uint16_t kSensorBandingRegister = 0x3C00;     // bank 3: bit 2 set for 50 Hz
constexpr uint16_t kControllerBank = 1;
constexpr uint16_t kSensorBank = 3;

bool AllZero(const int32_t* values, int count) {
  for (int i = 0; i < count; ++i)
    if (values[i] != 0) return false;
  return true;
}

bool Stored(int32_t v) { return v != VALUE_NOT_STORED; }

}  // namespace

StoredControlValues::StoredControlValues() {
  for (int32_t& v : procAmp) v = VALUE_NOT_STORED;
  for (int32_t& v : cameraControl) v = VALUE_NOT_STORED;
}

StoredControlValues& ProcessStoredControlValues() {
  static StoredControlValues values;
  return values;
}

int DefaultPipeSender(PipeCommand command) { return SendPipeCommand(command); }

int32_t GetPowerLineFrequency(IBaseFilter* source, const StoredControlValues& stored, int32_t* min,
                              int32_t* max, int32_t* step, int32_t* def, int32_t* current,
                              int32_t* flags) {
  *min = 1;
  *max = 2;
  *step = 1;
  *flags = 2;
  RegisterPortLock lock;
  RegisterPort port(source);
  uint16_t banding = 0, cameraDefault = 0;
  // Without the lock the registers are not read: they report as failed reads do.
  const bool bandingRead = lock.Held() && SUCCEEDED(port.SelectBank(kSensorBank)) &&
                           SUCCEEDED(port.Read(kSensorBandingRegister, &banding));
  const bool defaultRead = lock.Held() && SUCCEEDED(port.SelectBank(kControllerBank)) &&
                           SUCCEEDED(port.Read(kPowerLineDefaultRegister, &cameraDefault));
  // A register that cannot be read gives no value (0, which no item and no Default carries).
  *current = !bandingRead ? 0 : (banding & 0x4) ? 1 : 2;
  *def = defaultRead ? cameraDefault : 0;
  if (Stored(stored.procAmp[kPowerLineFrequency])) *current = stored.procAmp[kPowerLineFrequency];
  return bandingRead && defaultRead ? 0 : 1;
}

int32_t SetPowerLineFrequency(IBaseFilter* source, StoredControlValues& stored, int32_t value) {
  stored.procAmp[kPowerLineFrequency] = value;
  // Without the lock another process may have any bank selected: nothing is read or written.
  RegisterPortLock lock;
  if (!lock.Held()) return 0;
  RegisterPort port(source);
  // A register that was not read (or read in the wrong bank) is not written back.
  uint16_t banding = 0;
  if (FAILED(port.SelectBank(kSensorBank)) || FAILED(port.Read(kSensorBandingRegister, &banding)))
    return 0;
  if (value == 1) banding |= 0x4;
  if (value == 2) banding &= static_cast<uint16_t>(~0x4);
  port.Write(kSensorBandingRegister, banding);
  return 0;
}

int32_t GetLowLightCompensation(IBaseFilter* source, const StoredControlValues& stored,
                                int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                                int32_t* current, int32_t* flags) {
  *min = 0;
  *max = 1;
  *step = 1;
  RegisterPortLock lock;
  RegisterPort port(source);
  uint16_t lowLight = 0;
  // Without the lock the register is not read: it reports as a failed read does.
  const bool read = lock.Held() && SUCCEEDED(port.SelectBank(kControllerBank)) &&
                    SUCCEEDED(port.Read(kLowLightRegister, &lowLight));
  // A register that cannot be read gives no value (-1, outside the range: no state, no Default).
  *def = *current = read ? lowLight : kLowLightNoValue;
  *flags = 2;
  if (Stored(stored.cameraControl[kLowLightCompensation]))
    *current = stored.cameraControl[kLowLightCompensation];
  return read ? 0 : 1;
}

int32_t SetLowLightCompensation(IBaseFilter* source, StoredControlValues& stored, int32_t value) {
  stored.cameraControl[kLowLightCompensation] = value;
  RegisterPortLock lock;
  if (!lock.Held()) return 0;
  RegisterPort port(source);
  if (FAILED(port.SelectBank(kControllerBank))) return 0;
  port.Write(kLowLightRegister, static_cast<uint16_t>(value));
  if (FAILED(port.SelectBank(kSensorBank))) return 0;
  uint16_t night = 0, low = 0;
  const bool nightRead = SUCCEEDED(port.Read(kSensorNightRegister, &night));
  const bool lowRead = SUCCEEDED(port.Read(kSensorLowLightRegister, &low));
  if (value != 0 && value != 1) return 0;
  if (nightRead)
    port.Write(kSensorNightRegister, static_cast<uint16_t>(value ? (night | 0x4) : (night & ~0x4)));
  if (lowRead)
    port.Write(kSensorLowLightRegister,
               static_cast<uint16_t>(value ? (low | 0x40) : (low & ~0x40)));
  return 0;
}

int RestoreProcAmpValues(DeviceControls& controls, StoredControlValues& stored,
                         QELRegistryToolParam* block, const PipeSender& send) {
  if (!block) return 0;
  send(CMD_LOAD_TANDRO);
  int32_t* v = stored.procAmp;
  for (int i = 0; i < kProcAmpValueCount; ++i) v[i] = block->TandroProcAmp[i];
  if (!Stored(v[kBrightness]) || AllZero(v, kProcAmpValueCount)) return 0;

  int sent = 0;
  auto set = [&](int entry, int slot) {
    if (!Stored(v[slot])) return;
    SetDeviceControl(controls[entry], entry, v[slot]);
    ++sent;
  };
  set(kBrightnessEntry, kBrightness);
  set(kContrastEntry, kContrast);
  set(kHueEntry, kHue);
  set(kSaturationEntry, kSaturation);
  set(kGammaEntry, kGamma);
  // The flags first, so the value goes out with them.
  if (Stored(v[kWhiteBalanceAuto])) {
    SetDeviceControlFlags(controls[kWhiteBalanceEntry], kWhiteBalanceEntry, v[kWhiteBalanceAuto]);
    ++sent;
  }
  set(kWhiteBalanceEntry, kWhiteBalance);
  set(kBacklightCompensationEntry, kBacklightCompensation);
  set(kGainEntry, kGain);
  set(kSharpnessEntry, kSharpness);
  if (Stored(v[kPowerLineFrequency])) {
    SetPowerLineFrequency(controls.Source(), stored, v[kPowerLineFrequency]);
    ++sent;
  }
  return sent;
}

int RestoreCameraControlValues(DeviceControls& controls, StoredControlValues& stored,
                               QELRegistryToolParam* block, const PipeSender& send) {
  if (!block) return 0;
  send(CMD_LOAD_TANDRO);
  int32_t* v = stored.cameraControl;
  for (int i = 0; i < kCameraControlValueCount; ++i) v[i] = block->TandroCameraControl[i];
  if (!Stored(v[kExposure]) || AllZero(v, kCameraControlValueCount)) return 0;

  int sent = 0;
  if (Stored(v[kExposureAuto])) {
    SetDeviceControlFlags(controls[kExposureEntry], kExposureEntry, v[kExposureAuto]);
    ++sent;
  }
  SetDeviceControl(controls[kExposureEntry], kExposureEntry, v[kExposure]);
  ++sent;
  if (Stored(v[kRoll])) {
    SetDeviceControl(controls[kRollEntry], kRollEntry, v[kRoll]);
    ++sent;
  }
  if (Stored(v[kLowLightCompensation])) {
    SetLowLightCompensation(controls.Source(), stored, v[kLowLightCompensation]);
    ++sent;
  }
  return sent;
}

int LoadStoredValues(StoredControlValues& stored, QELRegistryToolParam* block,
                     const PipeSender& send, const BrokerSlots& slots) {
  if (!block || !send(slots.load)) return 0;
  int copied = 0;
  auto copy = [&](int32_t* known, const int32_t* loaded, int count) {
    if (AllZero(loaded, count)) return;
    for (int i = 0; i < count; ++i) {
      if (Stored(known[i]) || !Stored(loaded[i])) continue;
      known[i] = loaded[i];
      ++copied;
    }
  };
  copy(stored.procAmp, block->*slots.procAmp, kProcAmpValueCount);
  copy(stored.cameraControl, block->*slots.cameraControl, kCameraControlValueCount);
  return copied;
}

namespace {

int Save(const int32_t* values, int32_t* group, int count, QELRegistryToolParam* block,
         const PipeSender& send, const BrokerSlots& slots) {
  if (!block) return 0;
  // The block must hold the INI's values before ours go over them, or the broker would store
  // whatever the block held (zeros, another camera's values) for the rest.
  if (!send(slots.load)) return 0;
  for (int i = 0; i < count; ++i)
    if (Stored(values[i])) group[i] = values[i];
  return send(slots.save);
}

}  // namespace

int SaveProcAmpValues(const StoredControlValues& stored, QELRegistryToolParam* block,
                      const PipeSender& send, const BrokerSlots& slots) {
  return Save(stored.procAmp, block ? block->*slots.procAmp : nullptr, kProcAmpValueCount, block,
              send, slots);
}

int SaveCameraControlValues(const StoredControlValues& stored, QELRegistryToolParam* block,
                            const PipeSender& send, const BrokerSlots& slots) {
  return Save(stored.cameraControl, block ? block->*slots.cameraControl : nullptr,
              kCameraControlValueCount, block, send, slots);
}

}  // namespace tandro
