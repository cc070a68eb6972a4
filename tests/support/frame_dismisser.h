// Closes the modal property frames (and message boxes) that a call on the test's thread shows:
// a watcher thread looks for a dialog window of this process, visible and enabled, lets it show
// for a while and cancels it, so the blocking call returns. Counts what it closed and keeps their
// captions and the texts of the last one. Needed because such a window runs its own message loop
// inside the call that opened it.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FrameDismisser {
 public:
  struct Options {
    // How long a dialog is left to show (and lay out its pages) before it is read and closed.
    DWORD delayMs = 300;
    // Windows that were there before the call: never closed.
    std::vector<HWND> known;
    // Watching ends after this many dialogs were closed; 0 keeps watching.
    int limit = 0;
    // Watching ends when no dialog appeared within this long; INFINITE keeps watching.
    DWORD timeoutMs = INFINITE;
    // When set: called on the watcher thread with each dialog once its delay has passed, before
    // it is read and closed (to look at it, switch its tabs, take its picture).
    std::function<void(HWND)> inspect;
  };

  // Watches until destroyed; every dialog is cancelled after delayMs.
  explicit FrameDismisser(DWORD delayMs = 300);
  explicit FrameDismisser(Options options);
  ~FrameDismisser();  // stops watching
  FrameDismisser(const FrameDismisser&) = delete;
  FrameDismisser& operator=(const FrameDismisser&) = delete;

  // Waits until watching ends by its limit or time; returns at once with neither set.
  void Wait();
  int Dismissed() const { return m_dismissed.load(); }
  std::vector<std::wstring> Captions() const;
  // The texts of every window inside the last dialog closed, in z-order, empty texts left out.
  std::vector<std::wstring> LastTexts() const;

 private:
  void Watch();
  bool TimedOut(DWORD startedAt) const;

  const Options m_options;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_dismissed{0};
  mutable std::mutex m_lock;
  std::vector<std::wstring> m_captions;
  std::vector<std::wstring> m_lastTexts;
  std::thread m_thread;
};

// Every visible top-level window of this process.
std::vector<HWND> ProcessWindows();
