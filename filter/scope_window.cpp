#include "scope_window.h"

#include <objbase.h>

#include "module_folder.h"
#include "resource_ids.h"
#include "video_device.h"

namespace tandro {

std::atomic<int32_t> WatcherBusy{0};

namespace {

// The event as a manual-reset event that starts non-signalled; one that exists keeps its state.
HANDLE CreateOrOpenEvent(const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, name); }

struct WorkerStart {
  std::shared_ptr<CScopeWindow::Shared> shared;
  HANDLE event;
};

// After a device change or a resume: waits for the broker's rescan, then binds the camera again.
void Rescan(CScopeWindow::Shared& shared, HANDLE event) {
  // A signal left from an earlier scan is not this scan's.
  ResetEvent(event);
  HANDLE waits[2] = {event, shared.quit.Get()};
  // Bounded: the broker may have signalled before this wait began, or not be running at all.
  DWORD r = WaitForMultipleObjects(2, waits, FALSE, kBrokerSignalWaitMs);
  if (r == WAIT_OBJECT_0) ResetEvent(event);
  if (r == WAIT_OBJECT_0 + 1 || !shared.alive) return;
  shared.device->InitVideoDevice();
  if (!shared.device->HasSource()) return;
  for (int attempt = 0; attempt < kReopenAttempts && shared.alive; ++attempt)
    if (shared.device->ReopenDevice() == 0) return;
}

DWORD WINAPI WorkerMain(void* param) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(param));
  HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Rescan(*start->shared, start->event);
  start.reset();
  if (SUCCEEDED(co)) CoUninitialize();
  WatcherBusy = 0;
  // The module's code runs until the system takes the thread back.
  FreeLibraryAndExitThread(OwnModuleHandle(), 0);
  return 0;
}

}  // namespace

DWORD WINAPI ScanUSBProc(void* param) { return WorkerMain(param); }
DWORD WINAPI S3S4Proc(void* param) { return WorkerMain(param); }

CScopeWindow::CScopeWindow(VideoDevice* device)
    : moduleInstance_(OwnModuleHandle()),
      windowReady_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      pumpWake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      shared_(std::make_shared<Shared>()) {
  shared_->device = device;
  shared_->scanEvent.Reset(CreateOrOpenEvent(kScanUsbEventName));
  shared_->resumeEvent.Reset(CreateOrOpenEvent(kResumeEventName));
  shared_->quit.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  shared_->alive = true;
  windowThread_.Reset(CreateThread(nullptr, 0, WindowThread, this, 0, nullptr));
  // Returns once the dialog exists (or could not be made).
  if (windowThread_) {
    HANDLE waits[2] = {windowReady_.Get(), windowThread_.Get()};
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  }
}

CScopeWindow::~CScopeWindow() {
  shared_->alive = false;
  // Only this watcher's own worker is told to quit: the broker's events are shared by every filter
  // in every process, and setting them would start their re-opens.
  SetEvent(shared_->quit.Get());
  if (worker_) WaitForSingleObject(worker_.Get(), kWorkerJoinMs);
  if (window_) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window_, WM_WATCHER_QUIT, 0, 0, SMTO_NORMAL, kWorkerJoinMs, &result);
  }
  if (windowThread_) WaitForSingleObject(windowThread_.Get(), kWorkerJoinMs);
}

DWORD WINAPI CScopeWindow::WindowThread(void* param) {
  auto* self = static_cast<CScopeWindow*>(param);
  HWND window = CreateDialogParamW(self->moduleInstance_, MAKEINTRESOURCEW(IDD_SCOPE_WINDOW), nullptr,
                                   DialogProc, reinterpret_cast<LPARAM>(self));
  self->window_ = window;
  SetEvent(self->windowReady_.Get());
  if (!window) return 1;
  HANDLE wake = self->pumpWake_.Get();
  for (;;) {
    MsgWaitForMultipleObjects(1, &wake, FALSE, INFINITE, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return 1;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

INT_PTR CALLBACK CScopeWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CScopeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
      return TRUE;
    case WM_DEVICECHANGE:
      if (self) self->StartWorker(self->shared_->scanEvent.Get());
      return 0;
    case WM_POWERBROADCAST:
      if (self && wParam == PBT_APMRESUMEAUTOMATIC) self->StartWorker(self->shared_->resumeEvent.Get());
      return 0;
    case WM_WATCHER_QUIT:
      PostQuitMessage(0);
      DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

void CScopeWindow::StartWorker(HANDLE event) {
  if (!event || !shared_->alive) return;
  // One rescan at a time in the process: further messages while one runs start nothing.
  int32_t idle = 0;
  if (!WatcherBusy.compare_exchange_strong(idle, 1)) return;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WorkerMain),
                          &module)) {
    WatcherBusy = 0;
    return;
  }
  auto* start = new WorkerStart{shared_, event};
  LPTHREAD_START_ROUTINE proc = event == shared_->scanEvent.Get() ? ScanUSBProc : S3S4Proc;
  HANDLE thread = CreateThread(nullptr, 0, proc, start, 0, nullptr);
  if (!thread) {
    delete start;
    FreeLibrary(module);
    WatcherBusy = 0;
    return;
  }
  worker_.Reset(thread);
}

}  // namespace tandro
