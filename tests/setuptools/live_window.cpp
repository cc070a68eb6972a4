/*
 * Starts test programs with an adjusted environment and reads and drives another process's windows
 * from outside. Top-level windows are found by enumerating every window and keeping those whose
 * owning process id matches. Child controls are gathered into ChildControl records, which the
 * text, button and icon helpers then filter. PressButton only posts WM_COMMAND, so it returns
 * before the target acts, and callers poll for the result. No state is kept between calls.
 */
#include "live_window.h"

#include <algorithm>

#include "test_process.h"

bool StartedProgram::WaitForExit(DWORD ms, DWORD* exitCode) const {
  // A timeout or a failed wait both give false and leave *exitCode untouched, so callers preset it
  // (the tests use STILL_ACTIVE).
  if (WaitForSingleObject(process.Get(), ms) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  if (exitCode) *exitCode = code;
  return true;
}

namespace {

// Takes the text before the first '='; an entry with no '=' is its own name. For example,
// "PATH=C:\x" gives "PATH".
std::wstring NameOf(const std::wstring& entry) { return entry.substr(0, entry.find(L'=')); }

bool SameName(const std::wstring& a, const std::wstring& b) {
  // Compares ordinally with case ignored, as Windows treats environment names, so "lang=x"
  // replaces an inherited "LANG".
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// This process's environment with the given entries put in place of their namesakes.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::wstring>& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The system block ends with an empty string, which stops the walk; each step skips one string
    // and its NUL.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const std::wstring& entry : extra) {
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [&](const std::wstring& e) { return SameName(NameOf(e), NameOf(entry)); }),
        entries.end());
    entries.push_back(entry);
  }
  std::vector<wchar_t> result;
  for (const std::wstring& entry : entries) {
    result.insert(result.end(), entry.begin(), entry.end());
    result.push_back(L'\0');
  }
  result.push_back(L'\0');
  return result;
}

struct DialogSearch {
  DWORD processId;
  HWND found;
};

// Matches the visible top-level windows of the process whose class is the standard dialog class
// #32770. Returning FALSE stops EnumWindows at the first match.
BOOL CALLBACK FindDialog(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<DialogSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (owner == search->processId && IsWindowVisible(window) && wcscmp(className, L"#32770") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

struct WindowList {
  DWORD processId;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectVisible(HWND window, LPARAM lParam) {
  auto* list = reinterpret_cast<WindowList*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == list->processId && IsWindowVisible(window)) list->windows.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM lParam) {
  // EnumChildWindows also visits the children of children, so the list holds every descendant in
  // enumeration order.
  auto* list = reinterpret_cast<std::vector<ChildControl>*>(lParam);
  wchar_t className[64] = {};
  GetClassNameW(child, className, 64);
  list->push_back({child, GetDlgCtrlID(child), className, WindowText(child),
                   GetWindowLongPtrW(child, GWL_STYLE)});
  return TRUE;
}

bool IsStatic(const ChildControl& control) { return SameName(control.className, L"Static"); }
bool IsIconStatic(const ChildControl& control) {
  // The SS_TYPEMASK bits hold a static control's type, so an SS_ICON static is told apart from a
  // text static.
  return IsStatic(control) && (control.style & SS_TYPEMASK) == SS_ICON;
}

}  // namespace

StartedProgram StartProgram(const std::wstring& program, const std::wstring& arguments,
                            const std::wstring& folder,
                            const std::vector<std::wstring>& environment) {
  // The program path is quoted so that folders with spaces, such as "setup folder", stay one token
  // on the command line.
  std::wstring commandLine = L"\"" + program + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  std::vector<wchar_t> environmentBlock = EnvironmentBlock(environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  StartedProgram started;
  // CREATE_UNICODE_ENVIRONMENT tells the new process that the block holds wchar_t strings as
  // EnvironmentBlock builds them; an empty folder passes null for the working directory.
  if (!StartTestProcess(program.c_str(), commandLine.data(), FALSE, CREATE_UNICODE_ENVIRONMENT,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info,
                        environmentBlock.data())) {
    started.error = GetLastError();
    return started;
  }
  // Only the process handle is kept; the thread handle is closed at once.
  CloseHandle(info.hThread);
  started.process.Reset(info.hProcess);
  started.processId = info.dwProcessId;
  return started;
}

HWND WaitForDialogOf(DWORD processId, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  do {
    DialogSearch search{processId, nullptr};
    EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(50);
  } while (GetTickCount64() < end);
  return nullptr;
}

std::vector<HWND> VisibleWindowsOf(DWORD processId) {
  WindowList list{processId, {}};
  EnumWindows(&CollectVisible, reinterpret_cast<LPARAM>(&list));
  return list.windows;
}

std::wstring WindowText(HWND window) {
  // One wchar_t more than the reported length makes room for the terminator WM_GETTEXT writes. The
  // resize then keeps only the characters actually copied.
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(copied));
  return text;
}

std::vector<ChildControl> ChildControls(HWND parent) {
  std::vector<ChildControl> list;
  EnumChildWindows(parent, &CollectChild, reinterpret_cast<LPARAM>(&list));
  return list;
}

std::vector<std::wstring> StaticTexts(HWND window) {
  std::vector<std::wstring> texts;
  for (const ChildControl& control : ChildControls(window))
    if (IsStatic(control) && !IsIconStatic(control) && !control.text.empty())
      texts.push_back(control.text);
  return texts;
}

std::vector<int> ButtonIds(HWND window) {
  std::vector<int> ids;
  for (const ChildControl& control : ChildControls(window))
    if (SameName(control.className, L"Button") && IsWindowVisible(control.window))
      ids.push_back(control.id);
  return ids;
}

COLORREF IconCentreColour(HWND window) {
  for (const ChildControl& control : ChildControls(window)) {
    if (!IsIconStatic(control)) continue;
    RECT rect{};
    GetWindowRect(control.window, &rect);
    // Reads the pixel from the screen, not from the control, so the result depends on the box
    // being painted and uncovered; callers retry while it paints.
    HDC screen = GetDC(nullptr);
    const COLORREF colour =
        GetPixel(screen, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    ReleaseDC(nullptr, screen);
    return colour;
  }
  return CLR_INVALID;
}

void PressButton(HWND window, int id) {
  // Posting rather than sending lets the caller go on while the target process handles the click;
  // lParam carries the button's handle as a real click's notification does.
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}
