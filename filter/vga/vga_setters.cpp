/*
 * Programs the VGA camera's picture and camera controls by writing controller (bank 0) and sensor
 * (bank 3) registers through a Session. A Session takes the port lock, holds the bound filter and
 * opens the register port for the length of one setter. Session::Bank fails whenever the lock or
 * the port is not ready, so it gates every write a setter makes. GetPowerLineFrequency reads the
 * current and default values back. The two restores copy a saved block into `stored` and replay
 * the stored slots through the setters.
 */
#include "vga_setters.h"

#include <iterator>

#include "register_access.h"
#include "register_port_mutex.h"

namespace tandro::vga {
namespace {

// Register bank numbers passed to SelectBank: controller registers live in bank 0, sensor
// registers in bank 3.
constexpr uint16_t kControllerBank = 0;
constexpr uint16_t kSensorBank = 3;

// Indexed by v + 8: (round(128 sin 4v°) as a byte, round(128 cos 4v°)).
constexpr uint16_t kHueTable[17][2] = {{188, 109}, {196, 113}, {204, 117}, {212, 120}, {221, 123},
                                  {229, 125}, {238, 127}, {247, 128}, {0, 128},   {9, 128},
                                  {18, 127},  {27, 125},  {35, 123},  {44, 120},  {52, 117},
                                  {60, 113},  {68, 109}};
constexpr uint16_t kSaturationTable[17] = {0,  0,  5,  10, 15, 20, 25, 32, 37,
                                      42, 47, 52, 57, 62, 67, 72, 77};
// Indexed by v - 1.
constexpr uint16_t kGammaTable[10][15] = {
    {3, 9, 18, 28, 40, 53, 68, 85, 102, 121, 141, 162, 184, 207, 231},
    {4, 11, 21, 32, 45, 59, 74, 91, 108, 127, 146, 167, 188, 210, 233},
    {5, 14, 25, 37, 50, 65, 81, 97, 115, 133, 152, 171, 192, 213, 234},
    {7, 17, 29, 42, 57, 72, 88, 104, 121, 139, 157, 176, 196, 215, 236},
    {9, 21, 34, 49, 63, 79, 95, 112, 128, 146, 163, 181, 200, 218, 237},
    {12, 26, 41, 56, 71, 87, 103, 119, 136, 153, 170, 187, 204, 221, 239},
    {16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240},
    {21, 39, 57, 73, 90, 106, 122, 137, 152, 168, 183, 198, 212, 227, 241},
    {28, 48, 67, 84, 101, 117, 132, 147, 161, 176, 190, 203, 217, 230, 243},
    {37, 60, 79, 97, 113, 129, 143, 157, 171, 184, 197, 209, 221, 233, 244}};
// Row 0 or row 1, chosen by the backlight value, goes to sensor registers 0x56 to 0x59.
constexpr uint16_t kBacklightTable[2][4] = {{0x55, 0xFF, 0xFF, 0xFF}, {0x00, 0x3C, 0x3C, 0x00}};
// Indexed by v - 1.
constexpr uint16_t kSharpnessTable[9] = {15, 14, 13, 12, 10, 8, 6, 4, 2};
// Indexed by v + 4: sensor 0x0F and 0x10.
constexpr uint16_t kExposureTable[5][2] = {{0x00, 0x7E}, {0x00, 0xFC}, {0x01, 0x7A}, {0x01, 0xF5}, {0x00, 0x00}};

// Inclusive kelvin ranges; any value below 2800 or above 6500 matches no row.
struct WhiteBalanceRange {
  int32_t low, high;
  uint16_t red, green, blue;  // sensor 0x01, 0x02, 0x03
};
constexpr WhiteBalanceRange kWhiteBalanceTable[] = {{2800, 3650, 182, 64, 74},
                                               {3651, 4750, 150, 86, 64},
                                               {4751, 5750, 93, 95, 64},
                                               {5751, 6500, 97, 85, 64}};

// Both ends are inclusive, so InRange(8, -8, 8) holds.
bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// Negative products wrap into 16 bits: -1 * 4 = -4 becomes 0xFFFC.
uint16_t Low16(int64_t v) { return static_cast<uint16_t>(v & 0xFFFF); }

// One setter's access to the port: the lock for the whole run, then bank selects, writes and
// read-modify-writes that skip the write when the read failed.
class Session {
 public:
  // The filter is held for the session: a re-bind may release the controls' one meanwhile.
  explicit Session(DeviceControls& controls)
      : source_(controls.HeldSource()), port_(source_.Get()) {}
  // Both the lock and the port must be usable; Bank relies on this, so no access is made without
  // the lock.
  bool Ready() const { return lock_.Held() && SUCCEEDED(port_.Status()); }
  bool Bank(uint16_t bank) { return Ready() && SUCCEEDED(port_.SelectBank(bank)); }
  // The write's HRESULT is dropped: setters report 0 whatever the camera did.
  void Write(uint16_t address, uint16_t value) { port_.Write(address, value); }
  bool Read(uint16_t address, uint16_t* value) { return SUCCEEDED(port_.Read(address, value)); }
  template <class Change>
  bool Modify(uint16_t address, Change change) {
    uint16_t value = 0;
    if (!Read(address, &value)) return false;
    Write(address, static_cast<uint16_t>(change(value)));
    return true;
  }

 private:
  // Declaration order matters: the lock is taken before the port is built from source_, and it is
  // released only after the port and the held filter are destroyed.
  RegisterPortLock lock_;
  qel::dshow::ComPtr<IBaseFilter> source_;
  RegisterPort port_;
};

}  // namespace

int32_t SetBrightness(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.procAmp[kBrightness] = v;
  Session s(controls);
  if (!s.Bank(kControllerBank)) return 0;
  // A signed 8-bit offset in steps of 16, 8 the neutral value.
  int64_t value = v < 8 ? (int64_t{v} + 8) * 16 : v < 16 ? (int64_t{v} - 8) * 16 : 127;
  // For example, v=3 gives (3+8)*16 = 176, v=8 gives 0, v=12 gives 64, and any v of 16 or more
  // gives 127.
  s.Write(0xF567, Low16(value));
  return 0;
}

int32_t SetContrast(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.procAmp[kContrast] = v;
  Session s(controls);
  // v=10 writes 40; a negative v wraps through Low16.
  if (s.Bank(kControllerBank)) s.Write(0xF568, Low16(int64_t{v} * 4));
  return 0;
}

int32_t SetHue(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.procAmp[kHue] = v;
  if (!InRange(v, -8, 8)) return 0;
  Session s(controls);
  if (!s.Bank(kControllerBank)) return 0;
  // The index runs 0 to 16 for v from -8 to 8; 0xF562 gets 1 only for negative v.
  s.Write(0xF560, kHueTable[v + 8][0]);
  s.Write(0xF561, kHueTable[v + 8][1]);
  s.Write(0xF562, v < 0 ? 1 : 0);
  return 0;
}

int32_t SetSaturation(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.procAmp[kSaturation] = v;
  if (!InRange(v, 0, 16)) return 0;
  Session s(controls);
  if (!s.Bank(kControllerBank)) return 0;
  // The same table entry goes to both registers; for example, v=7 writes 32 to each.
  s.Write(0xF563, kSaturationTable[v]);
  s.Write(0xF564, kSaturationTable[v]);
  return 0;
}

int32_t SetSharpness(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.procAmp[kSharpness] = v;
  if (!InRange(v, 1, 9)) return 0;
  Session s(controls);
  if (s.Bank(kSensorBank))
    s.Modify(0xCD, [v](uint16_t r) { return (r & 0xFFF0) | kSharpnessTable[v - 1]; });
  return 0;
}

int32_t SetGamma(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.procAmp[kGamma] = v;
  if (!InRange(v, 1, 10)) return 0;
  Session s(controls);
  if (!s.Bank(kControllerBank)) return 0;
  // 0xF580 is cleared, then the 15 entries of row v-1 go to 0xF581 through 0xF58F; v=7 writes 16,
  // 32, ... 240.
  s.Write(0xF580, 0);
  for (uint16_t i = 0; i < 15; ++i) s.Write(static_cast<uint16_t>(0xF581 + i), kGammaTable[v - 1][i]);
  return 0;
}

int32_t SetWhiteBalance(DeviceControls& controls, StoredControlValues& stored, int32_t kelvin) {
  stored.procAmp[kWhiteBalance] = kelvin;
  // Under automatic white balance the value waits for manual mode.
  if (stored.procAmp[kWhiteBalanceAuto] == 1) return 0;
  Session s(controls);
  if (!s.Bank(kSensorBank)) return 0;
  // The first range holding the kelvin value wins; for example, 5000 writes 93, 95 and 64. A value
  // in no range selects the bank and writes nothing.
  for (const WhiteBalanceRange& r : kWhiteBalanceTable) {
    if (!InRange(kelvin, r.low, r.high)) continue;
    s.Write(0x01, r.red);
    s.Write(0x02, r.green);
    s.Write(0x03, r.blue);
    break;
  }
  return 0;
}

int32_t SetWhiteBalanceFlags(DeviceControls& controls, StoredControlValues& stored, int32_t flags) {
  stored.procAmp[kWhiteBalanceAuto] = flags;
  {
    // The block ends the session, releasing the port lock and the held filter, before
    // SetDeviceControlFlags runs.
    Session s(controls);
    if (s.Bank(kSensorBank))
      s.Modify(0x13, [flags](uint16_t r) {
        // Flags 1 sets bit 1 of sensor 0x13 and flags 2 clears it; any other value writes the
        // register back unchanged.
        return flags == 1 ? (r | 0x2) : flags == 2 ? (r & ~0x2) : r;
      });
  }
  return SetDeviceControlFlags(controls[kWhiteBalanceEntry], kWhiteBalanceEntry, flags);
}

int32_t SetBacklightCompensation(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.procAmp[kBacklightCompensation] = v;
  if (!InRange(v, 0, 1)) return 0;
  Session s(controls);
  if (!s.Bank(kSensorBank)) return 0;
  for (uint16_t i = 0; i < 4; ++i) s.Write(static_cast<uint16_t>(0x56 + i), kBacklightTable[v][i]);
  return 0;
}

int32_t SetGain(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.procAmp[kGain] = v;
  Session s(controls);
  if (s.Bank(kSensorBank)) s.Write(0xE2, Low16(int64_t{v} * 8));
  return 0;
}

int32_t SetPowerLineFrequency(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.procAmp[kPowerLineFrequency] = v;
  Session s(controls);
  if (!s.Bank(kSensorBank)) return 0;
  uint16_t banding = 0;
  // When 0xEC cannot be read, none of the banding registers below is written.
  if (!s.Read(0xEC, &banding)) return 0;
  // Bit 6 set for v=1 matches GetPowerLineFrequency, which reports 1 for a set bit; a v other than
  // 1 or 2 writes 0xEC back as read.
  if (v == 1) {
    s.Write(0x29, 0xB9);
    s.Write(0x50, 0x7E);
    s.Write(0x51, 0x7E);
    s.Write(0x21, 0x33);
    banding |= 0x40;
  } else if (v == 2) {
    s.Write(0x29, 0xE0);
    s.Write(0x50, 0x78);
    s.Write(0x51, 0x64);
    s.Write(0x21, 0x34);
    banding &= 0xFFBF;
  }
  s.Write(0xEC, banding);
  return 0;
}

int32_t SetExposure(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.cameraControl[kExposure] = v;
  // Under automatic exposure the value waits for manual mode.
  if (stored.cameraControl[kExposureAuto] == 1) return 0;
  if (!InRange(v, -4, 0)) return 0;
  Session s(controls);
  if (!s.Bank(kSensorBank)) return 0;
  // v=-4 uses row 0 (0x00, 0x7E) and v=0 uses row 4 (0, 0); sensor 0x00 is then cleared.
  s.Write(0x0F, kExposureTable[v + 4][0]);
  s.Write(0x10, kExposureTable[v + 4][1]);
  s.Write(0x00, 0);
  return 0;
}

int32_t SetExposureFlags(DeviceControls& controls, StoredControlValues& stored, int32_t flags) {
  stored.cameraControl[kExposureAuto] = flags;
  Session s(controls);
  if (s.Bank(kSensorBank))
    s.Modify(0x13, [flags](uint16_t r) {
      // Bits 0 and 2 move together: with r=0x12, flags 1 gives 0x17 and any other flags gives
      // 0x12.
      uint16_t cleared = r & ~0x5;
      return flags == 1 ? (cleared | 0x5) : cleared;
    });
  return 0;
}

int32_t SetRoll(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.cameraControl[kRoll] = v;
  Session s(controls);
  // The sensor's mirror registers are reached while 0xF411 bit 6 is set.
  if (!s.Bank(kControllerBank) || !s.Modify(0xF411, [](uint16_t r) { return r | 0x40; })) return 0;
  // Bit 6 of 0xF411 is set even for a v other than 0 or 1, and it is cleared again at the end.
  if (s.Bank(kSensorBank)) {
    uint16_t mirror = 0;
    if ((v == 0 || v == 1) && s.Read(0x0C, &mirror)) {
      // Bits 6 and 7 of 0x0C are cleared, and bit 6 is set again for v=1; 0x16 receives v itself.
      mirror &= 0xFF3F;
      s.Write(0x0C, v == 1 ? (mirror | 0x40) : mirror);
      s.Write(0x16, static_cast<uint16_t>(v));
    }
  }
  // This clear runs even when the sensor bank or the mirror read failed.
  if (s.Bank(kControllerBank)) s.Modify(0xF411, [](uint16_t r) { return r & 0xFFBF; });
  return 0;
}

int32_t SetLowLightCompensation(DeviceControls& controls, StoredControlValues& stored, int32_t v) {
  stored.cameraControl[kLowLightCompensation] = v;
  Session s(controls);
  if (!s.Bank(kSensorBank)) return 0;
  if (v == 0) {
    // Bits 2 to 7 of 0x15 are cleared; 0x2D and 0x2E are zeroed only when that read succeeded.
    if (!s.Modify(0x15, [](uint16_t r) { return r & 0xFF03; })) return 0;
    s.Write(0x2D, 0);
    s.Write(0x2E, 0);
  } else if (v == 1) {
    // Clears bits 3 and 6 and sets bits 2, 4, 5 and 7; any v other than 0 or 1 changes nothing.
    s.Modify(0x15, [](uint16_t r) { return (r & 0xFFB7) | 0xB4; });
  }
  return 0;
}

int32_t GetPowerLineFrequency(DeviceControls& controls, const StoredControlValues& stored,
                              int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                              int32_t* current, int32_t* flags) {
  *min = 1;
  *max = 2;
  *step = 1;
  *flags = 2;
  uint16_t banding = 0, cameraDefault = 0;
  bool bandingRead = false, defaultRead = false;
  {
    // Both reads happen inside one session, so one lock covers the sensor read and the bank-1 read
    // of 0xD675.
    Session s(controls);
    bandingRead = s.Bank(kSensorBank) && s.Read(0xEC, &banding);
    defaultRead = s.Bank(1) && s.Read(0xD675, &cameraDefault);
  }
  // A register that cannot be read gives no value (0, which no item and no Default carries).
  *current = !bandingRead ? 0 : (banding & 0x40) ? 1 : 2;
  *def = defaultRead ? cameraDefault : 0;
  // A stored value replaces the register-derived current; the default still comes from the camera.
  if (stored.procAmp[kPowerLineFrequency] != VALUE_NOT_STORED)
    *current = stored.procAmp[kPowerLineFrequency];
  // The result is 1 when either read failed, even if a stored value filled current.
  return bandingRead && defaultRead ? 0 : 1;
}

namespace {

// A slot holding VALUE_NOT_STORED is skipped by the restores.
bool Stored(int32_t v) { return v != VALUE_NOT_STORED; }

// With a count of 0 this returns true.
bool AllZero(const int32_t* values, int count) {
  for (int i = 0; i < count; ++i)
    if (values[i] != 0) return false;
  return true;
}

using Setter = int32_t (*)(DeviceControls&, StoredControlValues&, int32_t);

}  // namespace

int RestoreProcAmpValues(DeviceControls& controls, StoredControlValues& stored,
                         QELRegistryToolParam* block, const PipeSender& send) {
  // A null block returns 0 before anything is sent to the broker.
  if (!block) return 0;
  send(kTandro2Slots.load);
  int32_t* v = stored.procAmp;
  for (int i = 0; i < kProcAmpValueCount; ++i) v[i] = (block->*kTandro2Slots.procAmp)[i];
  // The copy into `stored` has already happened when this guard returns 0.
  if (!Stored(v[kBrightness]) || AllZero(v, kProcAmpValueCount)) return 0;
  // The flags before the value they govern.
  const struct {
    int slot;
    Setter set;
  } order[] = {{kBrightness, SetBrightness},
               {kContrast, SetContrast},
               {kHue, SetHue},
               {kSaturation, SetSaturation},
               {kGamma, SetGamma},
               {kWhiteBalanceAuto, SetWhiteBalanceFlags},
               {kWhiteBalance, SetWhiteBalance},
               {kBacklightCompensation, SetBacklightCompensation},
               {kGain, SetGain},
               {kSharpness, SetSharpness},
               {kPowerLineFrequency, SetPowerLineFrequency}};
  int called = 0;
  for (const auto& o : order) {
    if (!Stored(v[o.slot])) continue;
    // Each setter writes the same value back into `stored`; SetWhiteBalance reads the
    // kWhiteBalanceAuto just copied, so it writes no registers when auto is on.
    o.set(controls, stored, v[o.slot]);
    ++called;
  }
  // The count of stored slots replayed: at most 11 here.
  return called;
}

int RestoreCameraControlValues(DeviceControls& controls, StoredControlValues& stored,
                               QELRegistryToolParam* block, const PipeSender& send) {
  if (!block) return 0;
  send(kTandro2Slots.load);
  int32_t* v = stored.cameraControl;
  for (int i = 0; i < kCameraControlValueCount; ++i)
    v[i] = (block->*kTandro2Slots.cameraControl)[i];
  // The same guards as the proc-amp restore, keyed on kExposure.
  if (!Stored(v[kExposure]) || AllZero(v, kCameraControlValueCount)) return 0;
  const struct {
    int slot;
    Setter set;
  } order[] = {{kExposureAuto, SetExposureFlags},
               {kExposure, SetExposure},
               {kRoll, SetRoll},
               {kLowLightCompensation, SetLowLightCompensation}};
  int called = 0;
  for (const auto& o : order) {
    if (!Stored(v[o.slot])) continue;
    // SetExposure sees the copied kExposureAuto, so it writes nothing under automatic exposure.
    o.set(controls, stored, v[o.slot]);
    ++called;
  }
  // At most 4, one for each entry in the order table.
  return called;
}

}  // namespace tandro::vga
