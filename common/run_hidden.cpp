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
      : m_initialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED |
                                                            COINIT_DISABLE_OLE1DDE))) {}
  ~ComForShellExecute() {
    if (m_initialized) CoUninitialize();
  }
  ComForShellExecute(const ComForShellExecute&) = delete;
  ComForShellExecute& operator=(const ComForShellExecute&) = delete;

 private:
  bool m_initialized;
};

}  // namespace

std::wstring ElevationVerb() { return IsVistaOrLater() ? L"runas" : L""; }

void RunHiddenAndWait(const std::wstring& program, const std::wstring& parameters,
                      const std::wstring& verb) {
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
    return;
  }
  UniqueHandle process(info.hProcess);
  if (process) WaitForSingleObject(process.Get(), INFINITE);
}
