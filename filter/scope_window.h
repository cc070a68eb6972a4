// The device-change and resume watcher: a hidden dialog on a thread of its own that hears the
// system's device-change and resume broadcasts, waits until the settings broker has finished its
// rescan, then binds the physical camera again and restarts the private graph. A running filter
// object has one; its Stop destroys it.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "unique_handle.h"

namespace tandro {

class VideoDevice;

inline constexpr wchar_t kScanUsbEventName[] = L"Global\\ScanUSBEvent_Complete__BBDC7650-A8D2-472a-9E0F-90E297A097F2";
inline constexpr wchar_t kResumeEventName[] = L"Global\\S3S4Event_Complete__BBDC7650-A8D2-472a-9E0F-90E297A097F2";
inline constexpr UINT WM_WATCHER_QUIT = WM_USER + 2;
inline constexpr int kReopenAttempts = 5;
// How long a worker waits for the broker's signal before it tries the re-open anyway: the signal
// may have come before the worker waited for it.
inline constexpr DWORD kBrokerSignalWaitMs = 15000;
// How long teardown waits for a worker that it told to quit.
inline constexpr DWORD kWorkerJoinMs = 30000;

// 1 while a rescan worker of any watcher of the process runs.
extern std::atomic<int32_t> WatcherBusy;

class CScopeWindow {
 public:
  explicit CScopeWindow(VideoDevice* device);
  virtual ~CScopeWindow();
  CScopeWindow(const CScopeWindow&) = delete;
  CScopeWindow& operator=(const CScopeWindow&) = delete;

  HWND Window() const { return window_; }

  // What a rescan worker needs; shared with it, so a worker never reads a watcher that went.
  struct Shared {
    VideoDevice* device = nullptr;
    UniqueHandle scanEvent, resumeEvent;
    UniqueHandle quit;  // manual-reset, private to this watcher: set by teardown
    std::atomic<bool> alive{false};
  };

 private:
  static DWORD WINAPI WindowThread(void* param);
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Starts a worker on the event unless one runs in the process; the message is dropped then.
  void StartWorker(HANDLE event);

  HINSTANCE moduleInstance_;
  HWND window_ = nullptr;
  UniqueHandle windowThread_;
  UniqueHandle windowReady_;
  UniqueHandle pumpWake_;
  std::shared_ptr<Shared> shared_;
  UniqueHandle worker_;  // the last worker this watcher started
};

}  // namespace tandro
