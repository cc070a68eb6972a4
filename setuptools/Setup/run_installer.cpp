/*
 * Starts the installer through ShellExecuteEx, elevated from Vista on, keeps its process handle
 * and waits for the exit code. The auto-confirming variant also starts a thread when a shown
 * installer already has a top-level window. That thread owns a duplicated process handle and the
 * search target, and presses OK and Yes on the first window it finds until the process or its
 * windows are gone. The caller waits for that thread after the installer ends, so the thread does
 * not outlive the call.
 */
#include "run_installer.h"

#include <objbase.h>
#include <shellapi.h>

#include <memory>

#include "trace_log.h"
#include "unique_handle.h"
#include "windows_version.h"

namespace {

constexpr DWORD kInputIdleWaitMs = 4000;
constexpr DWORD kConfirmIntervalMs = 200;
// A hung installer window must not hold the confirming thread.
constexpr UINT kSendTimeoutMs = 1000;

HWND FirstWindowOf(DWORD processId) {
  WindowSearch search{processId, nullptr};
  EnumWindows(&FindWindowOfProcess, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void PressButton(HWND window, int id) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(window, id)), SMTO_ABORTIFHUNG,
                      kSendTimeoutMs, &ignored);
}

UniqueHandle StartProgram(bool show, const std::wstring& program, const std::wstring& parameters) {
  // ShellExecuteEx may use COM, so the thread is initialised here. CoUninitialize balances only a
  // successful call, and an already initialised thread counts as one.
  const bool comReady =
      SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS fills hProcess, and FLAG_NO_UI keeps the shell from showing its own error
  // dialogs.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = IsVistaOrLater() ? L"runas" : nullptr;
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = show ? SW_SHOWNORMAL : SW_HIDE;
  const BOOL started = ShellExecuteExW(&info);
  if (comReady) CoUninitialize();
  if (!started) {
    TraceLog(L"Setup: %ls could not be started (%lu)", program.c_str(), GetLastError());
    return UniqueHandle();
  }
  // hProcess can be null when the shell started no new process; the waits then give -1.
  return UniqueHandle(info.hProcess);
}

int WaitForExitCode(HANDLE process) {
  int exitCode = -1;
  if (process && WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code)) exitCode = static_cast<int>(code);
  }
  return exitCode;
}

}  // namespace

BOOL CALLBACK FindWindowOfProcess(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // Returning TRUE keeps EnumWindows going, and FALSE stops it at the match.
  if (owner != search->processId) return TRUE;
  search->found = window;
  return FALSE;
}

DWORD WINAPI AutoConfirm(LPVOID parameter) {
  std::unique_ptr<AutoConfirmTarget> target(static_cast<AutoConfirmTarget*>(parameter));
  UniqueHandle process(target->process);
  // Once the installer has ended its identifier may name another process: stop at once.
  while (WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) {
    HWND window = FirstWindowOf(target->processId);
    if (!window) break;
    PressButton(window, IDOK);
    PressButton(window, IDYES);
    if (WaitForSingleObject(process.Get(), kConfirmIntervalMs) != WAIT_TIMEOUT) break;
  }
  return 0;
}

int RunAndWait(bool show, const std::wstring& program, const std::wstring& parameters) {
  UniqueHandle process = StartProgram(show, program, parameters);
  if (process) WaitForInputIdle(process.Get(), kInputIdleWaitMs);
  return WaitForExitCode(process.Get());
}

int RunAndWaitAutoConfirm(bool show, const std::wstring& program, const std::wstring& parameters) {
  UniqueHandle process = StartProgram(show, program, parameters);
  if (!process) return -1;
  WaitForInputIdle(process.Get(), kInputIdleWaitMs);
  UniqueHandle confirmer;
  // A hidden installer, or one with no window yet, gets no confirming thread.
  if (show && FirstWindowOf(GetProcessId(process.Get()))) {
    HANDLE own = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), process.Get(), GetCurrentProcess(), &own,
                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
      auto target =
          std::make_unique<AutoConfirmTarget>(AutoConfirmTarget{GetProcessId(process.Get()), own});
      // The thread takes the target only once it exists; otherwise unique_ptr frees the target and
      // the duplicate handle is closed below.
      confirmer.Reset(CreateThread(nullptr, 0, &AutoConfirm, target.get(), 0, nullptr));
      if (confirmer) {
        (void)target.release();
      } else {
        CloseHandle(own);
      }
    }
  }
  const int exitCode = WaitForExitCode(process.Get());
  // The thread stops by itself once the installer has ended; each of its sends is bounded.
  if (confirmer) WaitForSingleObject(confirmer.Get(), INFINITE);
  return exitCode;
}
