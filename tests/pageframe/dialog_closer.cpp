/*
 * Closes the first modal window that this process opens after a known moment, and records its
 * caption and the texts inside it. The constructor starts a watcher thread running Watch, which
 * polls the visible top-level windows of the process every 50 ms. The first window not in known_
 * is read, then sent WM_CLOSE, and the thread ends. The result passes to Finish through seen_
 * under lock_. Finish joins the thread; the destructor also raises stop_, so an unused closer
 * stops at its next poll.
 */
#include "dialog_closer.h"

#include <algorithm>

namespace qel::pageframe {

namespace {
// stdcall callbacks, which lambdas are not on i686.
BOOL CALLBACK CollectProcessWindow(HWND h, LPARAM lp) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  // Only windows of this process that are visible count; returning TRUE keeps EnumWindows going
  // through every top-level window.
  if (pid == GetCurrentProcessId() && IsWindowVisible(h))
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
  return TRUE;
}
}  // namespace

std::vector<HWND> ProcessWindows() {
  std::vector<HWND> out;
  EnumWindows(&CollectProcessWindow, reinterpret_cast<LPARAM>(&out));
  return out;
}

namespace {

std::wstring TextOf(HWND h) {
  // The buffer is zeroed, so a send that times out or fails leaves an empty string.
  wchar_t text[512] = {};
  // Another thread's window: WM_GETTEXT goes to its thread, which runs the modal loop.
  SendMessageTimeoutW(h, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
  return text;
}

}  // namespace

// thread_ is declared last, so known_, stop_, lock_ and seen_ are all built before the lambda can
// run Watch on them.
DialogCloser::DialogCloser(std::vector<HWND> known, DWORD timeoutMs)
    : known_(std::move(known)), thread_([this, timeoutMs] { Watch(timeoutMs); }) {}

DialogCloser::~DialogCloser() {
  // Without stop_ the destructor would wait out the whole timeout when no window appears.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::wstring> DialogCloser::Finish() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  return seen_;
}

void DialogCloser::Watch(DWORD timeoutMs) {
  // With timeoutMs 5000 and a tick count of 1000, the loop polls until the tick count reaches
  // 6000.
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!stop_ && GetTickCount64() < end) {
    for (HWND h : ProcessWindows()) {
      if (std::find(known_.begin(), known_.end(), h) != known_.end()) continue;
      // Let the window lay out its pages before reading it.
      Sleep(500);
      // The caption comes first, then the non-empty child texts in EnumChildWindows order.
      std::vector<std::wstring> seen = {TextOf(h)};
      struct Texts {
        static BOOL CALLBACK Visit(HWND c, LPARAM lp) {
          std::wstring t = TextOf(c);
          if (!t.empty()) reinterpret_cast<std::vector<std::wstring>*>(lp)->push_back(t);
          return TRUE;
        }
      };
      // The callback is a static member of a local struct because it must be a CALLBACK function
      // pointer, which a lambda cannot be on i686.
      EnumChildWindows(h, &Texts::Visit, reinterpret_cast<LPARAM>(&seen));
      {
        std::lock_guard<std::mutex> hold(lock_);
        seen_ = std::move(seen);
      }
      // Posted rather than sent, so the watcher never blocks on the thread that runs the window's
      // modal loop.
      PostMessageW(h, WM_CLOSE, 0, 0);
      // Only the first new window is handled; the thread ends here.
      return;
    }
    Sleep(50);
  }
}

}  // namespace qel::pageframe
