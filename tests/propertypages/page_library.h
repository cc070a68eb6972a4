// QELPropertyPage.dll as the filter's pages meet it: loaded from beside the tests, its twelve
// exports resolved by name, a parent window to embed the dialogs in, and helpers that drive the
// live controls the way a user's input reaches them.
#pragma once

#include <windows.h>

#include <string>

#include "property_page_contract.h"

struct PageLibrary {
  HMODULE module = nullptr;
  decltype(&QELP_CreateDialog_ProcAmp) CreateProcAmp = nullptr;
  decltype(&QELP_DestroyDialog_ProcAmp) DestroyProcAmp = nullptr;
  decltype(&QELP_CreateDialog_CameraControl) CreateCameraControl = nullptr;
  decltype(&QELP_DestroyDialog_CameraControl) DestroyCameraControl = nullptr;
  decltype(&QELP_CreateDialog_VideoCapturePin) CreateVideoCapturePin = nullptr;
  decltype(&QELP_DestroyDialog_VideoCapturePin) DestroyVideoCapturePin = nullptr;
  decltype(&QELP_CVideoCapturePin_AddOutputSize) AddOutputSize = nullptr;
  decltype(&QELP_CVideoCapturePin_AssignCombo) AssignCombo = nullptr;
  decltype(&QELP_CVideoCapturePin_GetOutputSize) GetOutputSize = nullptr;
  decltype(&QELP_CVideoCapturePin_SetCurSel) SetCurSel = nullptr;
  decltype(&QELP_CVideoCapturePin_SetCurrentFormatFrameInterval) SetCurrentFormatFrameInterval =
      nullptr;
  decltype(&QELP_CVideoCapturePin_GetFrameIntervalIdx) GetFrameIntervalIdx = nullptr;

  // Loaded once per process; null members when the library or an export is missing.
  static const PageLibrary& Get();
  bool Complete() const;
};

// A visible window that stands in for a property page's window.
class ParentWindow {
 public:
  ParentWindow();
  ~ParentWindow();
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;
  HWND Hwnd() const { return m_hwnd; }
  // The dialog embedded in this window (class #32770), or null.
  HWND Dialog() const;
  // Destroys the window (and with it any dialog inside) ahead of the object.
  void Destroy();

 private:
  HWND m_hwnd = nullptr;
};

// Moves the slider through each position as a drag does: the position, then the notification.
void DragSlider(HWND dialog, int sliderId, std::initializer_list<int> positions);
// Sends one horizontal scroll notification with the given code for the slider's position.
void Scroll(HWND dialog, int sliderId, int code);
// A key press on the slider itself: the trackbar moves and notifies its parent.
void PressKey(HWND dialog, int controlId, UINT key);
// BM_CLICK on a button.
void Click(HWND dialog, int id);
// Selects the item in a combo box and sends the selection change as the box does.
void SelectItem(HWND dialog, int comboId, int index);
// Sends UDN_DELTAPOS from the up-down control with its current position; returns the dialog's
// answer (nonzero refuses the change). Applies the change to the control when accepted.
LRESULT SpinDelta(HWND dialog, int spinId, int delta);

std::wstring ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
bool ItemChecked(HWND dialog, int id);
int SliderPos(HWND dialog, int id);
int ComboSelection(HWND dialog, int id);
std::wstring ComboItem(HWND dialog, int id, int index);
int ComboCount(HWND dialog, int id);
// Handles what is waiting in this thread's queue.
void PumpMessages();
