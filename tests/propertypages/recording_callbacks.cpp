/*
 * Builds the ProcAmp and camera-control callback tables from two ordered name arrays, turning the
 * i-th name into a static function at the i-th pointer of the table. Every generated function
 * writes its call as text into the single CallRecorder. Get slots read their answers from ranges
 * and default flags set on that recorder. The name decides the function's shape:
 * "Get…DefaultFlags" stores one flag word, any other "Get…" fills six range fields, and every
 * other name takes one value. A test calls Reset, configures answers, runs the code under test,
 * then reads the log through Calls or TakeCalls.
 */
#include "recording_callbacks.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// Position matters: BuildTable copies the pointers into the struct by index, so entry i must match
// the struct's i-th pointer field. Only the total size is checked, not the order.
constexpr std::array<const char*, 25> kProcAmpSlots = {"GetBrightness",
                                                       "SetBrightness",
                                                       "GetContrast",
                                                       "SetContrast",
                                                       "GetHue",
                                                       "SetHue",
                                                       "GetSaturation",
                                                       "SetSaturation",
                                                       "GetSharpness",
                                                       "SetSharpness",
                                                       "GetGamma",
                                                       "SetGamma",
                                                       "GetWhiteBalance",
                                                       "SetWhiteBalance",
                                                       "SetWhiteBalanceFlags",
                                                       "GetWhiteBalanceDefaultFlags",
                                                       "GetBacklightCompensation",
                                                       "SetBacklightCompensation",
                                                       "GetGain",
                                                       "SetGain",
                                                       "GetColorEnable",
                                                       "SetColorEnable",
                                                       "GetPowerLineFrequency",
                                                       "SetPowerLineFrequency",
                                                       "NotifyDefault"};

// Follows the same rule as kProcAmpSlots: the order here is the field order of
// qelp::CameraControlCallbacks, and the 21 entries give 21 pointers.
constexpr std::array<const char*, 21> kCameraControlSlots = {"GetZoom",
                                                             "SetZoom",
                                                             "GetCameraFocus",
                                                             "SetCameraFocus",
                                                             "SetCameraFocusFlags",
                                                             "GetCameraFocusDefaultFlags",
                                                             "GetExposure",
                                                             "SetExposure",
                                                             "SetExposureFlags",
                                                             "GetExposureDefaultFlags",
                                                             "GetIris",
                                                             "SetIris",
                                                             "GetPan",
                                                             "SetPan",
                                                             "GetTilt",
                                                             "SetTilt",
                                                             "GetRoll",
                                                             "SetRoll",
                                                             "GetLowLightCompensation",
                                                             "SetLowLightCompensation",
                                                             "NotifyDefault"};

// Checking the size first keeps text.size() - n from wrapping below zero for a short text. For
// example, "GetExposureDefaultFlags" ends with "DefaultFlags", but "Get" does not.
bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// One slot's three possible shapes; the table picks the one its name asks for.
template <const auto& Names, size_t N>
struct Slot {
  // Builds a new std::string from the compile-time name at index N on every call.
  static std::string Name() { return Names[N]; }
  // Logs "GetBrightness()". It then drops the three-letter "Get" prefix, so the range is looked up
  // under "Brightness". The six outputs are filled from that range, or from the empty range if
  // none was set. It always reports 0.
  static int __cdecl Get(int32_t* minimum, int32_t* maximum, int32_t* step, int32_t* defaultValue,
                         int32_t* current, int32_t* flags) {
    CallRecorder::Get().Record(Name() + "()");
    const qelp::PropertyRange r = CallRecorder::Get().RangeOf(Name().substr(3));
    *minimum = r.minimum;
    *maximum = r.maximum;
    *step = r.step;
    *defaultValue = r.defaultValue;
    *current = r.current;
    *flags = r.flags;
    return 0;
  }
  static int __cdecl GetDefaultFlags(int32_t* flags) {
    CallRecorder::Get().Record(Name() + "()");
    // Cuts off the "Get" prefix and the 12-letter "DefaultFlags" suffix. For
    // "GetExposureDefaultFlags" (23 chars) this is substr(3, 23 - 3 - 12 = 8), which gives
    // "Exposure".
    const std::string property = Name().substr(3, Name().size() - 3 - 12);
    *flags = CallRecorder::Get().DefaultFlagsOf(property);
    return 0;
  }
  // Serves every name that does not start with "Get", which includes SetWhiteBalanceFlags and
  // NotifyDefault. It logs, for example, "SetGain(5)".
  static int __cdecl Value(int32_t value) {
    CallRecorder::Get().Record(Name() + "(" + std::to_string(value) + ")");
    return 0;
  }
  static void* Pick() {
    const std::string name = Name();
    // The DefaultFlags test must come before the plain "Get" test, because names such as
    // "GetWhiteBalanceDefaultFlags" also start with "Get" and would otherwise get the six-output
    // shape. rfind(…, 0) == 0 is a prefix check.
    if (name.rfind("Get", 0) == 0 && EndsWith(name, "DefaultFlags")) {
      return reinterpret_cast<void*>(&GetDefaultFlags);
    }
    if (name.rfind("Get", 0) == 0) return reinterpret_cast<void*>(&Get);
    return reinterpret_cast<void*>(&Value);
  }
};

template <const auto& Names, size_t... I>
auto SlotPointers(std::index_sequence<I...>) {
  // The pack expansion makes one Slot instantiation per index. Pick runs once for each, so the
  // array holds N pointers in name order.
  return std::array<void*, sizeof...(I)>{Slot<Names, I>::Pick()...};
}

// Each name in nullSlots is compared exactly with strcmp. Every matching entry becomes nullptr, a
// name that matches nothing is ignored, and repeating a name changes nothing more.
template <class Table, const auto& Names>
Table BuildTable(std::initializer_list<const char*> nullSlots) {
  auto pointers = SlotPointers<Names>(std::make_index_sequence<Names.size()>());
  for (const char* name : nullSlots) {
    for (size_t i = 0; i < Names.size(); ++i) {
      if (std::strcmp(Names[i], name) == 0) pointers[i] = nullptr;
    }
  }
  static_assert(sizeof(Table) == sizeof(pointers), "one pointer per slot");
  Table table;
  // The pointer array is copied byte for byte over the table. This relies on the table being
  // exactly a run of pointer-sized fields in name order.
  std::memcpy(&table, pointers.data(), sizeof(table));
  return table;
}

}  // namespace

// A function-local static, so every slot and every test share one recorder that is created on
// first use.
CallRecorder& CallRecorder::Get() {
  static CallRecorder recorder;
  return recorder;
}

void CallRecorder::Reset() {
  m_calls.clear();
  m_ranges.clear();
  m_defaultFlags.clear();
}

// Storing again under the same property replaces the earlier range.
void CallRecorder::SetRange(const std::string& property, qelp::PropertyRange range) {
  m_ranges[property] = range;
}

void CallRecorder::SetDefaultFlags(const std::string& property, int32_t flags) {
  m_defaultFlags[property] = flags;
}

std::vector<std::string> CallRecorder::TakeCalls() {
  std::vector<std::string> calls;
  // Swapping with an empty vector hands back the whole log and leaves the recorder's log empty in
  // one step.
  calls.swap(m_calls);
  return calls;
}

qelp::PropertyRange CallRecorder::RangeOf(const std::string& property) const {
  const auto found = m_ranges.find(property);
  // An unset property answers a value-initialized PropertyRange.
  return found == m_ranges.end() ? qelp::PropertyRange{} : found->second;
}

// An unset property answers 0.
int32_t CallRecorder::DefaultFlagsOf(const std::string& property) const {
  const auto found = m_defaultFlags.find(property);
  return found == m_defaultFlags.end() ? 0 : found->second;
}

qelp::ProcAmpCallbacks RecordingProcAmp(std::initializer_list<const char*> nullSlots) {
  return BuildTable<qelp::ProcAmpCallbacks, kProcAmpSlots>(nullSlots);
}

qelp::CameraControlCallbacks RecordingCameraControl(std::initializer_list<const char*> nullSlots) {
  return BuildTable<qelp::CameraControlCallbacks, kCameraControlSlots>(nullSlots);
}

// Assigns each field by name in the header's order; when flags is left out, the header defaults it
// to kFlagsManual.
qelp::PropertyRange Range(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue,
                          int32_t current, int32_t flags) {
  qelp::PropertyRange r;
  r.minimum = minimum;
  r.maximum = maximum;
  r.step = step;
  r.defaultValue = defaultValue;
  r.current = current;
  r.flags = flags;
  return r;
}
