/*
 * Implements one property row. Bind attaches the controls by id, and SetUp reads the property once
 * into m_range. The handlers then compare the slider with m_range.current, so only changed
 * positions go through the set callback. The number box shows the value read and each value sent.
 */
#include "slider_row.h"

#include <cwchar>

namespace qelp {

void ReadProperty(GetPropertyFn get, PropertyRange* range) {
  get(&range->minimum, &range->maximum, &range->step, &range->defaultValue, &range->current,
      &range->flags);
}

void SliderRow::Bind(const CDialogWindow& dialog) {
  m_slider.Bind(dialog.Item(m_ids.slider));
  m_autoBox.Bind(dialog.Item(m_ids.autoBox));
  m_value = dialog.Item(m_ids.value);
  m_label = dialog.Item(m_ids.label);
}

// Sixteen characters hold any 32-bit decimal: -2147483648 is 11 characters plus the terminator.
void SliderRow::ShowValue(int32_t value) const {
  if (!m_value) return;
  wchar_t text[16];
  swprintf(text, 16, L"%d", static_cast<int>(value));
  SetWindowTextW(m_value, text);
}

bool SliderRow::SetUp() {
  if (!m_get) {
    m_slider.Enable(false);
    m_autoBox.Enable(false);
    if (m_value) EnableWindow(m_value, FALSE);
    if (m_label) EnableWindow(m_label, FALSE);
    return false;
  }
  ReadProperty(m_get, &m_range);
  m_slider.SetRange(m_range.minimum, m_range.maximum);
  // The property's step serves as both the tick spacing and the page size of the slider.
  m_slider.SetTicFreq(m_range.step);
  m_slider.SetPageSize(m_range.step);
  m_slider.SetPos(m_range.current);
  ShowValue(m_range.current);
  return true;
}

void SliderRow::OnScroll() {
  // A row without a get slot is disabled: nothing of it is read or sent.
  if (!m_get) return;
  const int position = m_slider.GetPos();
  // For example, with the slider at 40 and 30 cached, 40 is sent and shown. Without a set slot
  // nothing is sent, but current still follows the slider, so the next comparison starts from 40.
  if (position != m_range.current && m_set) {
    m_set(position);
    ShowValue(position);
  }
  m_range.current = position;
}

void SliderRow::ResetToDefault() {
  // The slider always moves to the default. Without a set slot, the cached current value and the
  // number box keep their old value.
  m_slider.SetPos(m_range.defaultValue);
  if (m_range.current != m_range.defaultValue && m_set) {
    m_set(m_range.defaultValue);
    m_range.current = m_range.defaultValue;
    ShowValue(m_range.current);
  }
}

void SliderRow::OnAutoClick() {
  if (!m_get || !m_setFlags) return;
  if (m_autoBox.IsChecked()) {
    m_setFlags(kFlagsAuto);
    m_slider.Enable(false);
  } else {
    m_setFlags(kFlagsManual);
    m_slider.Enable(true);
    // Unchecking sends the cached manual value again, so it applies once automatic mode ends.
    if (m_set) m_set(m_range.current);
  }
}

}  // namespace qelp
