// One slider row of the image-property and camera-control dialogs: label, trackbar, number box and
// Auto box over one property's get, set and (optional) setFlags callbacks.
#pragma once

#include "controls.h"
#include "dialog_window.h"
#include "property_page_contract.h"

namespace qelp {

struct SliderRowIds {
  int slider;
  int value;
  int autoBox;
  int label;
};

class SliderRow {
 public:
  SliderRow(GetPropertyFn get, SetPropertyFn set, SetFlagsFn setFlags, SliderRowIds ids)
      : m_get(get), m_set(set), m_setFlags(setFlags), m_ids(ids) {}

  void Bind(const CDialogWindow& dialog);
  // Reads the property once and sets the slider up; without a get slot the whole row (slider,
  // number box, Auto box, label) is disabled. Returns whether the row is live.
  bool SetUp();
  // After any slider's scroll notification: follows this row's slider, sending each new position.
  void OnScroll();
  // Puts the slider at the default and sends it when it differs from the current value.
  void ResetToDefault();
  // The Auto box was clicked: checked means automatic (slider disabled), unchecked manual (slider
  // enabled, the current value sent again).
  void OnAutoClick();

  bool Live() const { return m_get != nullptr; }
  const PropertyRange& Range() const { return m_range; }
  CSliderCtrl& Slider() { return m_slider; }
  CCheckBox& AutoBox() { return m_autoBox; }
  const SliderRowIds& Ids() const { return m_ids; }

 private:
  void ShowValue(int32_t value) const;

  GetPropertyFn m_get;
  SetPropertyFn m_set;
  SetFlagsFn m_setFlags;
  SliderRowIds m_ids;
  PropertyRange m_range;
  CSliderCtrl m_slider;
  CCheckBox m_autoBox;
  HWND m_value = nullptr;
  HWND m_label = nullptr;
};

// Reads a get callback into a range record.
void ReadProperty(GetPropertyFn get, PropertyRange* range);

// Whether a value lies in the range read; a getter reports a value it could not read outside it.
inline bool InRange(const PropertyRange& range, int32_t value) {
  return value >= range.minimum && value <= range.maximum;
}

}  // namespace qelp
