// Watches for a window that another part of this process opens modally (a property frame, a
// message box) and closes it once it is shown, after noting what it said. Needed because such a
// window runs its own message loop inside the call that opened it.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel::pageframe {

class DialogCloser {
 public:
  // Closes the first new top-level window of this process (one not in `known`) within timeoutMs.
  DialogCloser(std::vector<HWND> known, DWORD timeoutMs);
  ~DialogCloser();
  DialogCloser(const DialogCloser&) = delete;
  DialogCloser& operator=(const DialogCloser&) = delete;

  // Waits for the watcher; the window's caption and the texts of every window inside it, in
  // z-order; empty when none appeared.
  std::vector<std::wstring> Finish();

 private:
  void Watch(DWORD timeoutMs);
  std::vector<HWND> known_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::wstring> seen_;
  std::thread thread_;
};

// Every visible top-level window of this process.
std::vector<HWND> ProcessWindows();

}  // namespace qel::pageframe
