/*
 * Shows the camera-control properties through seven SliderRow objects, each built from a get slot,
 * a set slot, an optional flags slot and four control ids. OnInitDialog binds every control, then
 * sets up the rows; only Focus and Exposure get an enabled Auto box, checked from the flags their
 * getter reports. The message table routes slider moves, Auto clicks, Low Light and Default.
 * Default reads the default flags, resets each row and the low-light box, then calls
 * NotifyDefault. m_lowLight holds the last low-light range read or the last state sent.
 */
#include "camera_control_dialog.h"

#include "module_instance.h"
#include "resource.h"

namespace qelp {

// The rows must follow the order of the Row enum, because they are indexed by kZoom through kRoll.
// A null flags slot marks a row with no automatic mode.
CCameraControlDialog::CCameraControlDialog(const CameraControlCallbacks& callbacks)
    : CDialogWindow(IDD_CAMERA_CONTROL, ModuleInstance()),
      m_callbacks(callbacks),
      m_rows{{
          {callbacks.GetZoom,
           callbacks.SetZoom,
           nullptr,
           {IDC_ZOOM_SLIDER, IDC_ZOOM_VALUE, IDC_ZOOM_AUTO, IDC_ZOOM_LABEL}},
          {callbacks.GetCameraFocus,
           callbacks.SetCameraFocus,
           callbacks.SetCameraFocusFlags,
           {IDC_FOCUS_SLIDER, IDC_FOCUS_VALUE, IDC_FOCUS_AUTO, IDC_FOCUS_LABEL}},
          {callbacks.GetExposure,
           callbacks.SetExposure,
           callbacks.SetExposureFlags,
           {IDC_EXPOSURE_SLIDER, IDC_EXPOSURE_VALUE, IDC_EXPOSURE_AUTO, IDC_EXPOSURE_LABEL}},
          {callbacks.GetIris,
           callbacks.SetIris,
           nullptr,
           {IDC_IRIS_SLIDER, IDC_IRIS_VALUE, IDC_IRIS_AUTO, IDC_IRIS_LABEL}},
          {callbacks.GetPan,
           callbacks.SetPan,
           nullptr,
           {IDC_PAN_SLIDER, IDC_PAN_VALUE, IDC_PAN_AUTO, IDC_PAN_LABEL}},
          {callbacks.GetTilt,
           callbacks.SetTilt,
           nullptr,
           {IDC_TILT_SLIDER, IDC_TILT_VALUE, IDC_TILT_AUTO, IDC_TILT_LABEL}},
          {callbacks.GetRoll,
           callbacks.SetRoll,
           nullptr,
           {IDC_ROLL_SLIDER, IDC_ROLL_VALUE, IDC_ROLL_AUTO, IDC_ROLL_LABEL}},
      }} {}

// Built once and shared by every instance of the dialog.
const MessageTable& CCameraControlDialog::GetMessageTable() const {
  static const MessageTable table = {
      OnMessage(WM_HSCROLL, &CCameraControlDialog::OnHScroll),
      OnCommand(IDC_CAMERA_DEFAULT, BN_CLICKED, &CCameraControlDialog::OnDefault),
      OnCommand(IDC_EXPOSURE_AUTO, BN_CLICKED, &CCameraControlDialog::OnExposureAuto),
      OnCommand(IDC_LOWLIGHT, BN_CLICKED, &CCameraControlDialog::OnLowLight),
      OnCommand(IDC_FOCUS_AUTO, BN_CLICKED, &CCameraControlDialog::OnFocusAuto),
  };
  return table;
}

void CCameraControlDialog::BindControls() {
  for (SliderRow& row : m_rows) row.Bind(*this);
  m_lowLightBox.Bind(Item(IDC_LOWLIGHT));
}

void CCameraControlDialog::SetUpAutoRow(SliderRow& row) {
  // When SetUp reports false, the Auto box and slider keep their state.
  if (!row.SetUp()) return;
  // Only flags exactly 1 count as automatic. Flags 2 or 0 leave the box unchecked and the slider
  // enabled.
  const bool automatic = row.Range().flags == kFlagsAuto;
  row.AutoBox().Enable(true);
  row.AutoBox().SetCheck(automatic);
  row.Slider().Enable(!automatic);
}

BOOL CCameraControlDialog::OnInitDialog() {
  BindControls();
  m_rows[kZoom].SetUp();
  // Zoom has no automatic mode, so its box stays disabled; the same holds for the four rows below.
  m_rows[kZoom].AutoBox().Enable(false);
  SetUpAutoRow(m_rows[kFocus]);
  SetUpAutoRow(m_rows[kExposure]);
  for (int i : {kIris, kPan, kTilt, kRoll}) {
    m_rows[i].SetUp();
    m_rows[i].AutoBox().Enable(false);
  }
  if (!m_callbacks.GetLowLightCompensation) {
    m_lowLightBox.Enable(false);
  } else {
    ReadProperty(m_callbacks.GetLowLightCompensation, &m_lowLight);
    // A value outside the range (the camera's register could not be read) shows as off.
    m_lowLightBox.SetCheck(InRange(m_lowLight, m_lowLight.current) && m_lowLight.current != 0);
  }
  return TRUE;
}

MessageReply CCameraControlDialog::OnHScroll(WPARAM, LPARAM) {
  // Every row is offered the scroll, and the message then gets default processing.
  for (SliderRow& row : m_rows) row.OnScroll();
  return DefaultProcessing();
}

void CCameraControlDialog::OnFocusAuto() { m_rows[kFocus].OnAutoClick(); }

void CCameraControlDialog::OnExposureAuto() { m_rows[kExposure].OnAutoClick(); }

void CCameraControlDialog::SendLowLightState() {
  // Sends 1 for a checked box and 0 for an unchecked one.
  const int32_t state = m_lowLightBox.IsChecked() ? 1 : 0;
  if (m_callbacks.SetLowLightCompensation) {
    m_callbacks.SetLowLightCompensation(state);
    // current records the state last sent, which Default compares against.
    m_lowLight.current = state;
  }
}

void CCameraControlDialog::OnLowLight() {
  // A disabled box (no get slot) sends nothing.
  if (m_callbacks.GetLowLightCompensation) SendLowLightState();
}

void CCameraControlDialog::OnDefault() {
  SliderRow& focus = m_rows[kFocus];
  SliderRow& exposure = m_rows[kExposure];
  // Without a getter the stored flags keep their last value, 0 at first, and the auto branch below
  // is skipped anyway.
  if (m_callbacks.GetCameraFocusDefaultFlags) {
    m_callbacks.GetCameraFocusDefaultFlags(&m_focusDefaultFlags);
  }
  if (m_callbacks.GetExposureDefaultFlags) {
    m_callbacks.GetExposureDefaultFlags(&m_exposureDefaultFlags);
  }
  // A row whose default is automatic is reset, gets its Auto box checked, and OnAutoClick then
  // applies the checked state.
  if (m_callbacks.GetCameraFocusDefaultFlags && m_focusDefaultFlags == kFlagsAuto) {
    focus.ResetToDefault();
    focus.AutoBox().SetCheck(true);
    focus.OnAutoClick();
  }
  if (m_callbacks.GetExposureDefaultFlags && m_exposureDefaultFlags == kFlagsAuto) {
    exposure.AutoBox().SetCheck(true);
    exposure.ResetToDefault();
    exposure.OnAutoClick();
  }
  // A row whose Auto box is still checked is not reset here, for example Exposure left on
  // automatic while its default flags read 2.
  if (!focus.AutoBox().IsChecked()) focus.ResetToDefault();
  if (!exposure.AutoBox().IsChecked()) exposure.ResetToDefault();
  for (int i : {kZoom, kIris, kPan, kTilt, kRoll}) m_rows[i].ResetToDefault();

  // A default outside the range is none (the camera's register could not be read): the box and
  // the stored choice stay as they are, rather than take a state nobody chose.
  if (InRange(m_lowLight, m_lowLight.defaultValue)) {
    // For example, default 1 with current 0 checks the box. Either way the box's state is then
    // sent.
    if (m_lowLight.defaultValue != m_lowLight.current) {
      m_lowLightBox.SetCheck(m_lowLight.defaultValue != 0);
    }
    SendLowLightState();
  }
  // Code 1 marks the end of a Default press.
  if (m_callbacks.NotifyDefault) m_callbacks.NotifyDefault(1);
}

}  // namespace qelp
