#include "run_hidden.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "trace_log.h"
#include "unique_handle.h"
#include "windows_version.h"

namespace {

// Shell execute may reach COM-based handlers; each calling thread gets its own apartment for the
// call when it has none yet.
class ComForShellExecute {
 public:
  ComForShellExecute()
      : m_initialized(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~ComForShellExecute() {
    if (m_initialized) CoUninitialize();
  }
  ComForShellExecute(const ComForShellExecute&) = delete;
  ComForShellExecute& operator=(const ComForShellExecute&) = delete;

 private:
  bool m_initialized;
};

// How long an ended process may take to go, so that its files are closed when the call returns.
constexpr DWORD kTerminateGraceMs = 5000;
constexpr UINT kTimedOutExitCode = ERROR_TIMEOUT;

}  // namespace

std::wstring ElevationVerb() { return IsVistaOrLater() ? L"runas" : L""; }

RunResult RunHiddenAndWait(const std::wstring& program, const std::wstring& parameters,
                           const std::wstring& verb, DWORD timeoutMs, DWORD* exitCode) {
  if (exitCode) *exitCode = 0;
  ComForShellExecute com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = verb.empty() ? nullptr : verb.c_str();
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    TraceLog(L"RunHiddenAndWait: %ls could not be started (%lu)", program.c_str(), GetLastError());
    return RunResult::NotStarted;
  }
  UniqueHandle process(info.hProcess);
  if (!process) return RunResult::Ended;
  if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_TIMEOUT) {
    if (exitCode && !GetExitCodeProcess(process.Get(), exitCode)) *exitCode = 0;
    return RunResult::Ended;
  }
  TraceLog(L"RunHiddenAndWait: %ls did not end within %lu ms and is ended", program.c_str(),
           timeoutMs);
  TerminateProcess(process.Get(), kTimedOutExitCode);
  WaitForSingleObject(process.Get(), kTerminateGraceMs);
  if (exitCode) *exitCode = kTimedOutExitCode;
  return RunResult::TimedOut;
}
