#include "scope_window.h"

#include "module_folder.h"
#include "resource_ids.h"
#include "video_device.h"

namespace tandro {

namespace {

// The event as a manual-reset event that starts non-signalled; one that exists keeps its state.
HANDLE CreateOrOpenEvent(const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, name); }

}  // namespace

CScopeWindow::CScopeWindow(VideoDevice*) : state_(std::make_shared<WindowState>()) {
  state_->moduleInstance = OwnModuleHandle();
  state_->windowReady.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  state_->pumpWake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  scanEvent_.Reset(CreateOrOpenEvent(kScanUsbEventName));
  resumeEvent_.Reset(CreateOrOpenEvent(kResumeEventName));
  // The thread keeps the module and its state while it runs.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&WindowThread), &module))
    return;
  auto param = std::make_unique<std::shared_ptr<WindowState>>(state_);
  windowThread_.Reset(CreateThread(nullptr, 0, WindowThread, param.get(), 0, nullptr));
  if (!windowThread_) {
    FreeLibrary(module);
    return;
  }
  param.release();
  // Returns once the dialog exists (or could not be made).
  HANDLE waits[2] = {state_->windowReady.Get(), windowThread_.Get()};
  WaitForMultipleObjects(2, waits, FALSE, kWindowJoinMs);
}

CScopeWindow::~CScopeWindow() {
  if (!windowThread_) return;
  HWND window = Window();
  if (window) PostMessageW(window, WM_WATCHER_QUIT, 0, 0);
  // Bounded; a thread that has not ended by then still owns its state and the module.
  WaitForSingleObject(windowThread_.Get(), kWindowJoinMs);
}

HWND CScopeWindow::Window() const { return state_->window; }

DWORD WINAPI CScopeWindow::WindowThread(void* param) {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&WindowThread), &module);
  {
    std::unique_ptr<std::shared_ptr<WindowState>> held(
        static_cast<std::shared_ptr<WindowState>*>(param));
    WindowState& state = **held;
    HWND window = CreateDialogParamW(state.moduleInstance, MAKEINTRESOURCEW(IDD_SCOPE_WINDOW),
                                     nullptr, DialogProc, 0);
    state.window = window;
    SetEvent(state.windowReady.Get());
    HANDLE wake = state.pumpWake.Get();
    for (bool quit = !window; !quit;) {
      MsgWaitForMultipleObjects(1, &wake, FALSE, INFINITE, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          quit = true;
          break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  FreeLibraryAndExitThread(module, 1);
  return 1;
}

INT_PTR CALLBACK CScopeWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_DEVICECHANGE:
      // The re-open belongs to the process's device: every watcher's message reaches it, and one
      // re-open serves every object.
      NotifyProcessDeviceChange();
      return 0;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMRESUMEAUTOMATIC) NotifyProcessDeviceChange();
      return 0;
    case WM_WATCHER_QUIT:
      PostQuitMessage(0);
      DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

}  // namespace tandro
