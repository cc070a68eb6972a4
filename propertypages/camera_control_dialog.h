// The camera-control child dialog (resource 104): seven slider rows, Focus and Exposure Auto, Low
// Light Compensation and Default, over its own copy of the callback table.
#pragma once

#include <array>

#include "controls.h"
#include "dialog_window.h"
#include "property_page_contract.h"
#include "slider_row.h"

namespace qelp {

class CCameraControlDialog : public CDialogWindow {
 public:
  explicit CCameraControlDialog(const CameraControlCallbacks& callbacks);
  const wchar_t* RuntimeClassName() const override { return L"CCameraControlDialog"; }

 protected:
  BOOL OnInitDialog() override;
  const MessageTable& GetMessageTable() const override;

 private:
  enum Row { kZoom, kFocus, kExposure, kIris, kPan, kTilt, kRoll, kRowCount };

  void BindControls();
  void SetUpAutoRow(SliderRow& row);
  MessageReply OnHScroll(WPARAM, LPARAM);
  void OnDefault();
  void OnFocusAuto();
  void OnExposureAuto();
  void OnLowLight();
  void SendLowLightState();

  CameraControlCallbacks m_callbacks;
  std::array<SliderRow, kRowCount> m_rows;
  // The flags that the last Default read (0 until then).
  int32_t m_focusDefaultFlags = 0;
  int32_t m_exposureDefaultFlags = 0;
  PropertyRange m_lowLight;
  CCheckBox m_lowLightBox;
};

}  // namespace qelp
