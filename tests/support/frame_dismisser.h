// Closes the modal property frames (and message boxes) that a call on the test's thread shows:
// a watcher thread looks for a dialog window of this process, visible and enabled, and cancels
// it, so the blocking call returns. Counts what it closed and keeps their captions.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FrameDismisser {
 public:
  // Starts watching; the first dialog is cancelled after delayMs (its pages get to show).
  explicit FrameDismisser(DWORD delayMs = 300);
  ~FrameDismisser();  // stops watching
  FrameDismisser(const FrameDismisser&) = delete;
  FrameDismisser& operator=(const FrameDismisser&) = delete;

  int Dismissed() const { return m_dismissed.load(); }
  std::vector<std::wstring> Captions() const;

 private:
  void Watch();

  DWORD m_delayMs;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_dismissed{0};
  mutable std::mutex m_lock;
  std::vector<std::wstring> m_captions;
  std::thread m_thread;
};
