#include "frame_dismisser.h"

#include <algorithm>

namespace {

BOOL CALLBACK AddOwnWindow(HWND window, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

bool IsDialog(HWND window) {
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  // Dialogs, property sheets among them, have the dialog class.
  return std::wstring(cls) == L"#32770";
}

// The topmost dialog of this process that is not one of `known`; a dialog that opened another
// (a frame under its message box) is disabled and waits its turn.
HWND FindDialog(const std::vector<HWND>& known) {
  for (HWND window : ProcessWindows()) {
    if (!IsWindowEnabled(window) || !IsDialog(window)) continue;
    if (std::find(known.begin(), known.end(), window) != known.end()) continue;
    return window;
  }
  return nullptr;
}

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  // The window belongs to the thread that runs the modal loop: never wait on it for long.
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      2000, nullptr);
  return text;
}

BOOL CALLBACK AddText(HWND child, LPARAM param) {
  std::wstring text = TextOf(child);
  if (!text.empty()) reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(text);
  return TRUE;
}

FrameDismisser::Options WithDelay(DWORD delayMs) {
  FrameDismisser::Options options;
  options.delayMs = delayMs;
  return options;
}

}  // namespace

std::vector<HWND> ProcessWindows() {
  std::vector<HWND> out;
  EnumWindows(AddOwnWindow, reinterpret_cast<LPARAM>(&out));
  return out;
}

FrameDismisser::FrameDismisser(DWORD delayMs) : FrameDismisser(WithDelay(delayMs)) {}

FrameDismisser::FrameDismisser(Options options)
    : m_options(std::move(options)), m_thread([this] { Watch(); }) {}

FrameDismisser::~FrameDismisser() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void FrameDismisser::Wait() {
  if (m_options.limit <= 0 && m_options.timeoutMs == INFINITE) return;
  if (m_thread.joinable()) m_thread.join();
}

std::vector<std::wstring> FrameDismisser::Captions() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_captions;
}

std::vector<std::wstring> FrameDismisser::LastTexts() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastTexts;
}

bool FrameDismisser::TimedOut(DWORD startedAt) const {
  return m_options.timeoutMs != INFINITE && GetTickCount() - startedAt >= m_options.timeoutMs;
}

void FrameDismisser::Watch() {
  const DWORD startedAt = GetTickCount();
  HWND seen = nullptr;
  DWORD seenAt = 0;
  // A dialog seen in time is closed even when its delay runs past the time: its caller waits on it.
  while (!m_stop && (seen || !TimedOut(startedAt))) {
    HWND found = FindDialog(m_options.known);
    if (found != seen) {
      seen = found;
      seenAt = GetTickCount();
    } else if (seen && GetTickCount() - seenAt >= m_options.delayMs) {
      if (m_options.inspect) m_options.inspect(seen);
      std::vector<std::wstring> texts;
      EnumChildWindows(seen, AddText, reinterpret_cast<LPARAM>(&texts));
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_captions.push_back(TextOf(seen));
        m_lastTexts = std::move(texts);
      }
      ++m_dismissed;
      // A property sheet and a message box both take IDCANCEL as their close.
      PostMessageW(seen, WM_COMMAND, IDCANCEL, 0);
      PostMessageW(seen, WM_CLOSE, 0, 0);
      if (m_options.limit > 0 && m_dismissed >= m_options.limit) return;
      // Wait for it to go before looking again.
      for (int i = 0; i < 100 && IsWindow(seen) && !m_stop; ++i) Sleep(20);
      seen = nullptr;
    }
    Sleep(20);
  }
}
