// The device-change and resume watcher: a hidden dialog on a thread of its own that hears the
// system's device-change and resume broadcasts and hands them to the process's VideoDevice, whose
// rescan worker waits for the settings broker's rescan and binds the physical camera again. A
// running filter object has one; its Stop destroys it.
#pragma once

#include <windows.h>

#include <memory>

#include "unique_handle.h"

namespace tandro {

class VideoDevice;

inline constexpr wchar_t kScanUsbEventName[] =
    L"Global\\ScanUSBEvent_Complete__BBDC7650-A8D2-472a-9E0F-90E297A097F2";
inline constexpr wchar_t kResumeEventName[] =
    L"Global\\S3S4Event_Complete__BBDC7650-A8D2-472a-9E0F-90E297A097F2";
inline constexpr UINT WM_WATCHER_QUIT = WM_USER + 2;
// How long the filter's Run waits for the window to exist, and its Stop for the window thread to
// end; a thread that takes longer keeps its own state and the module.
inline constexpr DWORD kWindowJoinMs = 3000;

class CScopeWindow {
 public:
  explicit CScopeWindow(VideoDevice* device);
  virtual ~CScopeWindow();
  CScopeWindow(const CScopeWindow&) = delete;
  CScopeWindow& operator=(const CScopeWindow&) = delete;

  HWND Window() const;

  // What the window thread uses; the thread holds it too, so a teardown that stops waiting never
  // frees or closes what the thread still uses.
  struct WindowState {
    HINSTANCE moduleInstance = nullptr;
    HWND window = nullptr;  // written by the window thread before windowReady is set
    UniqueHandle windowReady;
    UniqueHandle pumpWake;
  };

 private:
  static DWORD WINAPI WindowThread(void* param);
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::shared_ptr<WindowState> state_;
  UniqueHandle windowThread_;
  // The broker's two rescan events, which the broker only opens; nothing here waits on them.
  UniqueHandle scanEvent_, resumeEvent_;
};

}  // namespace tandro
