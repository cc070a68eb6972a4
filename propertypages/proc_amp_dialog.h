// The image-properties child dialog (resource 103): nine slider rows, White Balance Auto, Color
// Enable, the power-line combo box and Default, over its own copy of the callback table.
#pragma once

#include <array>

#include "controls.h"
#include "dialog_window.h"
#include "property_page_contract.h"
#include "slider_row.h"

namespace qelp {

class CProcAmpDialog : public CDialogWindow {
 public:
  explicit CProcAmpDialog(const ProcAmpCallbacks& callbacks);
  const wchar_t* RuntimeClassName() const override { return L"CProcAmpDialog"; }

 protected:
  BOOL OnInitDialog() override;
  const MessageTable& GetMessageTable() const override;

 private:
  // Rows in the order the scroll handling and Default walk them.
  enum Row {
    kBrightness,
    kContrast,
    kHue,
    kSaturation,
    kSharpness,
    kGamma,
    kWhiteBalance,
    kBacklight,
    kGain,
    kRowCount
  };

  void BindControls();
  void SetUpPowerLine();
  MessageReply OnHScroll(WPARAM, LPARAM);
  void OnDefault();
  void OnPowerLineChange();
  void OnWhiteBalanceAuto();
  void OnColorEnable();
  void SelectPowerLine(int32_t value);

  ProcAmpCallbacks m_callbacks;
  std::array<SliderRow, kRowCount> m_rows;
  PropertyRange m_colorEnable;
  PropertyRange m_powerLine;
  CCheckBox m_colorEnableBox;
  CComboBox m_powerLineCombo;
};

}  // namespace qelp
