/*
 * Builds the image-properties dialog over a copy of the callback table. Nine SliderRows each pair
 * a property's get and set callbacks with its control ids. OnInitDialog binds them, reads each
 * live property and fills the power-line combo box. Scroll, Auto, Color Enable and power-line
 * notifications reach their handlers through the message table; the handlers send new values
 * through the set callbacks and keep the cached ranges current. Default resets every row, with
 * white balance first so its Auto state is settled. It then resets the power line when its default
 * lies in range, and finally notifies the host.
 */
#include "proc_amp_dialog.h"

#include <string>

#include "module_instance.h"
#include "resource.h"

namespace qelp {

namespace {

// The power-line values that the items carry: the box sorts its texts, and the sorted order
// differs between languages, so the value never comes from the position.
constexpr int32_t kPowerLine50Hz = 1;
constexpr int32_t kPowerLine60Hz = 2;

// With a buffer size of 0, LoadStringW stores a read-only pointer to the resource text and returns
// its length. That text need not end in a null, so the string is built from the pointer and the
// length. An id with no string gives 0, and therefore an empty string.
std::wstring LoadModuleString(UINT id) {
  const wchar_t* text = nullptr;
  const int length = LoadStringW(ModuleInstance(), id, reinterpret_cast<wchar_t*>(&text), 0);
  if (length <= 0 || !text) return {};
  return std::wstring(text, static_cast<size_t>(length));
}

}  // namespace

// Only the white-balance row gets a setFlags callback; the others pass nullptr, so their
// OnAutoClick returns at once. The row order here must match the Row enum, because every handler
// indexes m_rows by it.
CProcAmpDialog::CProcAmpDialog(const ProcAmpCallbacks& callbacks)
    : CDialogWindow(IDD_PROCAMP, ModuleInstance()),
      m_callbacks(callbacks),
      m_rows{{
          {callbacks.GetBrightness,
           callbacks.SetBrightness,
           nullptr,
           {IDC_BRIGHTNESS_SLIDER, IDC_BRIGHTNESS_VALUE, IDC_BRIGHTNESS_AUTO,
            IDC_BRIGHTNESS_LABEL}},
          {callbacks.GetContrast,
           callbacks.SetContrast,
           nullptr,
           {IDC_CONTRAST_SLIDER, IDC_CONTRAST_VALUE, IDC_CONTRAST_AUTO, IDC_CONTRAST_LABEL}},
          {callbacks.GetHue,
           callbacks.SetHue,
           nullptr,
           {IDC_HUE_SLIDER, IDC_HUE_VALUE, IDC_HUE_AUTO, IDC_HUE_LABEL}},
          {callbacks.GetSaturation,
           callbacks.SetSaturation,
           nullptr,
           {IDC_SATURATION_SLIDER, IDC_SATURATION_VALUE, IDC_SATURATION_AUTO,
            IDC_SATURATION_LABEL}},
          {callbacks.GetSharpness,
           callbacks.SetSharpness,
           nullptr,
           {IDC_SHARPNESS_SLIDER, IDC_SHARPNESS_VALUE, IDC_SHARPNESS_AUTO, IDC_SHARPNESS_LABEL}},
          {callbacks.GetGamma,
           callbacks.SetGamma,
           nullptr,
           {IDC_GAMMA_SLIDER, IDC_GAMMA_VALUE, IDC_GAMMA_AUTO, IDC_GAMMA_LABEL}},
          {callbacks.GetWhiteBalance,
           callbacks.SetWhiteBalance,
           callbacks.SetWhiteBalanceFlags,
           {IDC_WHITEBALANCE_SLIDER, IDC_WHITEBALANCE_VALUE, IDC_WHITEBALANCE_AUTO,
            IDC_WHITEBALANCE_LABEL}},
          {callbacks.GetBacklightCompensation,
           callbacks.SetBacklightCompensation,
           nullptr,
           {IDC_BACKLIGHT_SLIDER, IDC_BACKLIGHT_VALUE, IDC_BACKLIGHT_AUTO, IDC_BACKLIGHT_LABEL}},
          {callbacks.GetGain,
           callbacks.SetGain,
           nullptr,
           {IDC_GAIN_SLIDER, IDC_GAIN_VALUE, IDC_GAIN_AUTO, IDC_GAIN_LABEL}},
      }} {}

// The notification does not say which trackbar moved, so WM_HSCROLL from any slider goes to one
// handler that lets every row check its own slider.
const MessageTable& CProcAmpDialog::GetMessageTable() const {
  static const MessageTable table = {
      OnMessage(WM_HSCROLL, &CProcAmpDialog::OnHScroll),
      OnCommand(IDC_PROCAMP_DEFAULT, BN_CLICKED, &CProcAmpDialog::OnDefault),
      OnCommand(IDC_POWERLINE, CBN_SELCHANGE, &CProcAmpDialog::OnPowerLineChange),
      OnCommand(IDC_WHITEBALANCE_AUTO, BN_CLICKED, &CProcAmpDialog::OnWhiteBalanceAuto),
      OnCommand(IDC_COLORENABLE, BN_CLICKED, &CProcAmpDialog::OnColorEnable),
  };
  return table;
}

void CProcAmpDialog::BindControls() {
  for (SliderRow& row : m_rows) row.Bind(*this);
  m_colorEnableBox.Bind(Item(IDC_COLORENABLE));
  m_powerLineCombo.Bind(Item(IDC_POWERLINE));
}

BOOL CProcAmpDialog::OnInitDialog() {
  BindControls();
  // kBrightness through kGamma are adjacent in the enum, so this covers the first six rows.
  for (int i = kBrightness; i <= kGamma; ++i) {
    m_rows[i].SetUp();
    // These properties have no automatic mode here.
    m_rows[i].AutoBox().Enable(false);
  }

  SliderRow& whiteBalance = m_rows[kWhiteBalance];
  // SetUp returns false without a get slot, having disabled the whole row already, so the Auto box
  // then stays disabled. Automatic means flags equal kFlagsAuto exactly; the slider is disabled
  // while automatic, the same state OnAutoClick sets.
  if (whiteBalance.SetUp()) {
    const bool automatic = whiteBalance.Range().flags == kFlagsAuto;
    whiteBalance.AutoBox().Enable(true);
    whiteBalance.AutoBox().SetCheck(automatic);
    whiteBalance.Slider().Enable(!automatic);
  }

  for (int i : {kBacklight, kGain}) {
    m_rows[i].SetUp();
    m_rows[i].AutoBox().Enable(false);
  }

  if (!m_callbacks.GetColorEnable) {
    m_colorEnableBox.Enable(false);
  } else {
    ReadProperty(m_callbacks.GetColorEnable, &m_colorEnable);
    // Any nonzero current value shows as checked.
    m_colorEnableBox.SetCheck(m_colorEnable.current != 0);
  }

  SetUpPowerLine();
  return TRUE;
}

// Without a get slot, no items are added and the combo and its label are disabled.
// OnPowerLineChange and OnDefault test the same slot and stay inert. AddString returns a negative
// index on failure, and then no item data is set for that text.
void CProcAmpDialog::SetUpPowerLine() {
  if (!m_callbacks.GetPowerLineFrequency) {
    m_powerLineCombo.Enable(false);
    EnableItem(IDC_POWERLINE_LABEL, false);
    return;
  }
  ReadProperty(m_callbacks.GetPowerLineFrequency, &m_powerLine);
  const std::wstring text60 = LoadModuleString(IDS_POWERLINE_60HZ);
  const std::wstring text50 = LoadModuleString(IDS_POWERLINE_50HZ);
  const int index60 = m_powerLineCombo.AddString(text60.c_str());
  if (index60 >= 0) m_powerLineCombo.SetItemData(index60, kPowerLine60Hz);
  const int index50 = m_powerLineCombo.AddString(text50.c_str());
  if (index50 >= 0) m_powerLineCombo.SetItemData(index50, kPowerLine50Hz);
  // A current value of 0 or below leaves no selection. For example, current 2 selects whichever
  // item carries kPowerLine60Hz, wherever sorting put it.
  if (m_powerLine.current > 0) SelectPowerLine(m_powerLine.current);
}

void CProcAmpDialog::SelectPowerLine(int32_t value) {
  // A value that no item carries leaves the box without selection.
  m_powerLineCombo.SetCurSel(m_powerLineCombo.FindItemData(value));
}

// Each row compares its slider with its cached current value and sends only a change, so rows
// whose sliders did not move send nothing.
MessageReply CProcAmpDialog::OnHScroll(WPARAM, LPARAM) {
  for (SliderRow& row : m_rows) row.OnScroll();
  return DefaultProcessing();
}

void CProcAmpDialog::OnWhiteBalanceAuto() { m_rows[kWhiteBalance].OnAutoClick(); }

// Without a set slot the box still toggles, but nothing is sent and the cached state keeps its old
// value.
void CProcAmpDialog::OnColorEnable() {
  if (!m_callbacks.GetColorEnable) return;
  const int32_t state = m_colorEnableBox.IsChecked() ? 1 : 0;
  if (m_callbacks.SetColorEnable) {
    m_callbacks.SetColorEnable(state);
    m_colorEnable.current = state;
  }
}

// A missing selection (index -1) sends nothing. The value comes from the item data, not the index,
// because the list is sorted.
void CProcAmpDialog::OnPowerLineChange() {
  if (!m_callbacks.GetPowerLineFrequency || !m_callbacks.SetPowerLineFrequency) return;
  const int index = m_powerLineCombo.GetCurSel();
  if (index < 0) return;
  m_callbacks.SetPowerLineFrequency(static_cast<int32_t>(m_powerLineCombo.GetItemData(index)));
}

// When the default flags can be read, white balance is reset to its default value. If the default
// is automatic, Auto is checked and OnAutoClick sends kFlagsAuto and disables the slider.
void CProcAmpDialog::OnDefault() {
  SliderRow& whiteBalance = m_rows[kWhiteBalance];
  if (m_callbacks.GetWhiteBalanceDefaultFlags) {
    int32_t defaultFlags = 0;
    m_callbacks.GetWhiteBalanceDefaultFlags(&defaultFlags);
    whiteBalance.ResetToDefault();
    if (defaultFlags == kFlagsAuto) {
      whiteBalance.AutoBox().SetCheck(true);
      whiteBalance.OnAutoClick();
    }
  }
  // An automatic white balance keeps its value and a manual one is reset. If it was already reset
  // above, current equals the default and nothing is sent twice.
  if (!whiteBalance.AutoBox().IsChecked()) whiteBalance.ResetToDefault();

  // White balance is left out here because it was handled above.
  for (int i : {kBrightness, kContrast, kHue, kSaturation, kSharpness, kGamma, kBacklight, kGain}) {
    m_rows[i].ResetToDefault();
  }

  // Without the get slot there is no default to send (the row was never read); nor is there
  // when the camera reported none inside its range (its register could not be read): sending it
  // would replace the user's frequency with a value that means nothing.
  const bool knownDefault = InRange(m_powerLine, m_powerLine.defaultValue);
  if (m_callbacks.GetPowerLineFrequency && m_callbacks.SetPowerLineFrequency && knownDefault) {
    m_callbacks.SetPowerLineFrequency(m_powerLine.defaultValue);
    SelectPowerLine(m_powerLine.defaultValue);
  }
  // The host is notified only after every reset has been sent.
  if (m_callbacks.NotifyDefault) m_callbacks.NotifyDefault(1);
}

}  // namespace qelp
