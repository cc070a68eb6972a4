/*
 * Finds which other processes have a named module loaded and blocks until none does. Each pass
 * enumerates every process id, opens each process for query and memory read, lists its modules and
 * looks for the lower-cased module name inside each lower-cased full path. The executable names
 * found for all modules are gathered into a sorted set and shown in a modal box, whose caption a
 * thread-local CBT hook overwrites; the pass then sleeps and repeats. The hook handle is a
 * file-level global because the hook procedure gets no context.
 */
#include "module_wait.h"

#include <psapi.h>

#include <set>

#include "case_conversion.h"
#include "unique_handle.h"

namespace {

// The pause after each box is dismissed, before the next scan.
constexpr DWORD kPassPauseMs = 5000;
// Both module enumeration and the name queries need these rights; a process that refuses them
// counts as not having the module.
constexpr DWORD kProcessAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr wchar_t kUnknownName[] = L"<unknown>";

std::vector<DWORD> AllProcessIds() {
  std::vector<DWORD> ids(1024);
  for (;;) {
    DWORD bytes = 0;
    const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
    // A failed enumeration yields an empty list, so the wait ends as if no process held the
    // module.
    if (!EnumProcesses(ids.data(), capacity, &bytes)) return {};
    // A full buffer may have cut the list: ask again with more room.
    if (bytes < capacity) {
      ids.resize(bytes / sizeof(DWORD));
      return ids;
    }
    // The buffer doubles (1024, 2048, 4096 ids) until a call leaves room to spare.
    ids.resize(ids.size() * 2);
  }
}

std::vector<HMODULE> AllModules(HANDLE process) {
  std::vector<HMODULE> modules(1024);
  for (;;) {
    DWORD needed = 0;
    const DWORD capacity = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (!EnumProcessModules(process, modules.data(), capacity, &needed)) return {};
    // The needed size covers the full list; when it fits, the vector is cut to the number of
    // handles actually returned.
    if (needed <= capacity) {
      modules.resize(needed / sizeof(HMODULE));
      return modules;
    }
    modules.resize(needed / sizeof(HMODULE) + 16);  // modules loaded meanwhile
  }
}

// The full path, however long; empty when it cannot be read.
std::wstring ModuleFullPath(HANDLE process, HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameExW(process, module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A length of one less than the buffer size or more may be a truncated path: with 260 slots, a
    // result of 259 counts as cut and the buffer grows to 520.
    if (length < buffer.size() - 1) return std::wstring(buffer.data(), length);
    // Growth stops at 32768 characters, and the result is then empty rather than a cut path.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring ExecutableName(HANDLE process) {
  HMODULE first = nullptr;
  DWORD needed = 0;
  // The first module of the list is the executable; a process whose list cannot be read gives
  // empty, and ProcessNameIfModuleLoaded then skips it.
  if (!EnumProcessModules(process, &first, sizeof(first), &needed) || !first) return {};
  std::vector<wchar_t> buffer(MAX_PATH);
  const DWORD length =
      GetModuleBaseNameW(process, first, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A readable module list with an unreadable name still counts, so the process is listed as
  // "<unknown>".
  if (length == 0) return kUnknownName;
  return std::wstring(buffer.data(), length);
}

// Non-null only while a wait box is up; the hook procedure receives no object, so the handle is
// kept here.
HHOOK g_captionHook = nullptr;

// Installs the caption hook for this thread while the box is shown.
class CaptionHookScope {
 public:
  CaptionHookScope() {
    // Hooks only the calling thread, so only windows that this thread activates, the message box
    // among them, get the caption.
    g_captionHook = SetWindowsHookExW(WH_CBT, &CaptionHook, nullptr, GetCurrentThreadId());
  }
  ~CaptionHookScope() {
    if (g_captionHook) UnhookWindowsHookEx(g_captionHook);
    g_captionHook = nullptr;
  }
  CaptionHookScope(const CaptionHookScope&) = delete;
  CaptionHookScope& operator=(const CaptionHookScope&) = delete;
};

}  // namespace

bool ProcessHasModule(DWORD processId, const std::wstring& moduleName) {
  UniqueHandle process(OpenProcess(kProcessAccess, FALSE, processId));
  if (!process) return false;
  std::wstring wanted = moduleName;
  ToLowerCase(wanted);
  for (HMODULE module : AllModules(process.Get())) {
    std::wstring path = ModuleFullPath(process.Get(), module);
    if (path.empty()) continue;
    ToLowerCase(path);
    // This is a substring match: "filter.ax" matches "c:\windows\system32\filter.ax" and also
    // "c:\x\myfilter.ax".
    if (path.find(wanted) != std::wstring::npos) return true;
  }
  return false;
}

std::wstring ProcessNameIfModuleLoaded(DWORD processId, const std::wstring& moduleName) {
  std::wstring name;
  {
    UniqueHandle process(OpenProcess(kProcessAccess, FALSE, processId));
    if (!process) return {};
    // The name is read with its own handle, which closes at the end of the block; ProcessHasModule
    // then opens the process again.
    name = ExecutableName(process.Get());
  }
  if (name.empty() || !ProcessHasModule(processId, moduleName)) return {};
  return name;
}

std::vector<std::wstring> ListProcessesUsingModule(const std::wstring& moduleName) {
  const DWORD self = GetCurrentProcessId();
  std::vector<std::wstring> names;
  for (DWORD id : AllProcessIds()) {
    // Id 0 is the idle process, which cannot be opened. The own process is skipped, so its own
    // loaded modules never keep the wait going.
    if (id == 0 || id == self) continue;
    std::wstring name = ProcessNameIfModuleLoaded(id, moduleName);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::wstring ModuleWaitMessage(const std::vector<std::wstring>& processNames) {
  std::wstring text = L"For Complete Installation, Please Close \n\n";
  for (const std::wstring& name : processNames) text += name + L"\n";
  return text;
}

LRESULT CALLBACK CaptionHook(int code, WPARAM wParam, LPARAM) {
  // For HCBT_ACTIVATE, wParam is the window being activated; returning 0 lets the activation go
  // ahead.
  if (code == HCBT_ACTIVATE) SetWindowTextW(reinterpret_cast<HWND>(wParam), L"Setup Warning!!!!!");
  return 0;
}

void WaitUntilModulesUnloaded(const std::vector<std::wstring>& moduleNames, HWND owner) {
  for (;;) {
    // The set removes duplicates and sorts the names: a process holding two of the modules, or two
    // instances of one executable, is named once.
    std::set<std::wstring> processes;
    for (const std::wstring& module : moduleNames)
      for (std::wstring& name : ListProcessesUsingModule(module)) processes.insert(std::move(name));
    if (processes.empty()) return;

    const std::wstring text =
        ModuleWaitMessage(std::vector<std::wstring>(processes.begin(), processes.end()));
    {
      // The hook lives only while the box is shown and is removed before the pause.
      CaptionHookScope hook;
      MessageBoxW(owner, text.c_str(), L"Kestrun-Win", MB_OK);
    }
    // The next scan starts 5 s after the box is closed, so the processes get time to exit before
    // the box returns.
    Sleep(kPassPauseMs);
  }
}
