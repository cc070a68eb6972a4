#include "frame_dismisser.h"

namespace {

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != s->process || !IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  // Dialogs, property sheets among them, have the dialog class.
  if (std::wstring(cls) != L"#32770") return TRUE;
  s->found = window;
  return FALSE;
}

}  // namespace

FrameDismisser::FrameDismisser(DWORD delayMs) : m_delayMs(delayMs), m_thread([this] { Watch(); }) {}

FrameDismisser::~FrameDismisser() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

std::vector<std::wstring> FrameDismisser::Captions() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_captions;
}

void FrameDismisser::Watch() {
  HWND seen = nullptr;
  DWORD seenAt = 0;
  while (!m_stop) {
    Search s{GetCurrentProcessId(), nullptr};
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&s));
    if (s.found != seen) {
      seen = s.found;
      seenAt = GetTickCount();
    } else if (seen && GetTickCount() - seenAt >= m_delayMs) {
      wchar_t caption[256] = {};
      GetWindowTextW(seen, caption, 256);
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_captions.emplace_back(caption);
      }
      ++m_dismissed;
      // A property sheet and a message box both take IDCANCEL as their close.
      PostMessageW(seen, WM_COMMAND, IDCANCEL, 0);
      PostMessageW(seen, WM_CLOSE, 0, 0);
      // Wait for it to go before looking again.
      for (int i = 0; i < 100 && IsWindow(seen) && !m_stop; ++i) Sleep(20);
      seen = nullptr;
    }
    Sleep(20);
  }
}
