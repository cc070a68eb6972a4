// The twelve exports over the three module-wide dialog slots. Every export returns 0.
#include "camera_control_dialog.h"
#include "dialog_slot.h"
#include "proc_amp_dialog.h"
#include "property_page_contract.h"
#include "video_capture_pin_dlg.h"

using qelp::CCameraControlDialog;
using qelp::CProcAmpDialog;
using qelp::CVideoCapturePinDlg;
using qelp::DialogSlot;

namespace {

// One slot per dialog kind; each holds at most one dialog for the whole module.
DialogSlot<CProcAmpDialog> g_procAmp;
DialogSlot<CCameraControlDialog> g_cameraControl;
DialogSlot<CVideoCapturePinDlg> g_videoCapturePin;

}  // namespace

extern "C" {

int __cdecl QELP_CreateDialog_ProcAmp(HWND parent, const qelp::ProcAmpCallbacks* callbacks) {
  // Null callbacks create nothing; a second create while the dialog lives does nothing.
  if (callbacks) g_procAmp.Create(parent, *callbacks);
  return 0;
}

// Destroy on an empty slot does nothing, so repeated calls are harmless.
int __cdecl QELP_DestroyDialog_ProcAmp() {
  g_procAmp.Destroy();
  return 0;
}

int __cdecl QELP_CreateDialog_CameraControl(HWND parent,
                                            const qelp::CameraControlCallbacks* callbacks) {
  // The dialog keeps its own copy of the table in m_callbacks, so the caller's table need not
  // outlive this call.
  if (callbacks) g_cameraControl.Create(parent, *callbacks);
  return 0;
}

int __cdecl QELP_DestroyDialog_CameraControl() {
  g_cameraControl.Destroy();
  return 0;
}

int __cdecl QELP_CreateDialog_VideoCapturePin(HWND parent) {
  // If the window cannot be created, the slot stays empty.
  g_videoCapturePin.Create(parent);
  return 0;
}

int __cdecl QELP_DestroyDialog_VideoCapturePin() {
  g_videoCapturePin.Destroy();
  return 0;
}

int __cdecl QELP_CVideoCapturePin_AddOutputSize(const wchar_t* name, int32_t width, int32_t height,
                                                int64_t intervalB, int64_t intervalA) {
  // Every pin export goes through Living(), so a call without a dialog, or after its window has
  // gone, does nothing and still returns 0.
  if (CVideoCapturePinDlg* dialog = g_videoCapturePin.Living()) {
    dialog->AddOutputSize(name, width, height, intervalB, intervalA);
  }
  return 0;
}

int __cdecl QELP_CVideoCapturePin_AssignCombo() {
  if (CVideoCapturePinDlg* dialog = g_videoCapturePin.Living()) dialog->AssignCombo();
  return 0;
}

int __cdecl QELP_CVideoCapturePin_GetOutputSize(wchar_t* name, int32_t* width, int32_t* height) {
  if (CVideoCapturePinDlg* dialog = g_videoCapturePin.Living()) {
    dialog->GetOutputSize(name, width, height);
  }
  return 0;
}

int __cdecl QELP_CVideoCapturePin_SetCurSel(const wchar_t* name, int32_t width, int32_t height) {
  if (CVideoCapturePinDlg* dialog = g_videoCapturePin.Living()) {
    dialog->SetCurSel(name, width, height);
  }
  return 0;
}

int __cdecl QELP_CVideoCapturePin_SetCurrentFormatFrameInterval(int64_t intervalB,
                                                                int64_t intervalA) {
  if (CVideoCapturePinDlg* dialog = g_videoCapturePin.Living()) {
    dialog->SetCurrentFormatFrameInterval(intervalB, intervalA);
  }
  return 0;
}

int __cdecl QELP_CVideoCapturePin_GetFrameIntervalIdx(int32_t* index) {
  // A null index pointer is ignored, as is a call with no living dialog.
  if (CVideoCapturePinDlg* dialog = g_videoCapturePin.Living(); dialog && index) {
    *index = dialog->FrameIntervalIndex();
  }
  return 0;
}

}  // extern "C"
