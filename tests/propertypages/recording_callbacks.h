// Callback tables whose every slot records its call ("SetBrightness(5)") in one shared log, in
// order, and whose get slots answer from a per-property range set by the test.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "property_page_contract.h"

class CallRecorder {
 public:
  static CallRecorder& Get();
  // Empties the log and forgets every configured answer.
  void Reset();
  // What the get slot named "Get<property>" answers; unconfigured properties answer zeros.
  void SetRange(const std::string& property, qelp::PropertyRange range);
  // What "Get<property>DefaultFlags" stores.
  void SetDefaultFlags(const std::string& property, int32_t flags);

  const std::vector<std::string>& Calls() const { return m_calls; }
  // The calls recorded since the last call of this function.
  std::vector<std::string> TakeCalls();

  void Record(std::string call) { m_calls.push_back(std::move(call)); }
  qelp::PropertyRange RangeOf(const std::string& property) const;
  int32_t DefaultFlagsOf(const std::string& property) const;

 private:
  std::vector<std::string> m_calls;
  std::map<std::string, qelp::PropertyRange> m_ranges;
  std::map<std::string, int32_t> m_defaultFlags;
};

// A full recording table, less the slots named in nullSlots (by slot name).
qelp::ProcAmpCallbacks RecordingProcAmp(std::initializer_list<const char*> nullSlots = {});
qelp::CameraControlCallbacks RecordingCameraControl(
    std::initializer_list<const char*> nullSlots = {});

// A range in the record's order: minimum, maximum, step, default, current, flags.
qelp::PropertyRange Range(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue,
                          int32_t current, int32_t flags = qelp::kFlagsManual);
