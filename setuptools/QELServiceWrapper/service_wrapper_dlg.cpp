/*
 * When its dialog starts, installs or uninstalls a program of the current folder as a service
 * through the host in that folder. The first argument is the option, compared in lower case, and
 * the second is the program's file name. The outcome is kept in m_failed, and any argument makes
 * the dialog close itself.
 */
#include "service_wrapper_dlg.h"

#include <string>
#include <vector>

#include "case_conversion.h"
#include "command_line.h"
#include "resource.h"
#include "service_install.h"
#include "trace_log.h"

namespace {

constexpr DWORD kCurrentFolderChars = 512;

std::wstring CurrentFolder() {
  std::vector<wchar_t> buffer(kCurrentFolderChars + 1);
  const DWORD length = GetCurrentDirectoryW(kCurrentFolderChars, buffer.data());
  if (length == 0 || length > kCurrentFolderChars) return {};
  return std::wstring(buffer.data(), length);
}

bool IsExistingFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CQELServiceWrapperDlg::CQELServiceWrapperDlg() : CDialogWindow(IDD_QELSERVICEWRAPPER_DIALOG) {}

BOOL CQELServiceWrapperDlg::OnInitDialog() {
  const std::vector<std::wstring> arguments = SplitCommandLine(GetCommandLineW());
  // Without arguments the dialog is not ended and stays on screen.
  if (arguments.size() < 2) return TRUE;

  std::wstring option = arguments[1];
  ToLowerCase(option);
  const ServiceHost host{CurrentFolder()};
  // Without a file name the path is the folder with a trailing backslash, which is a directory, so
  // it counts as missing.
  const std::wstring programPath =
      host.folder + L"\\" + (arguments.size() > 2 ? arguments[2] : std::wstring());
  if (IsExistingFile(programPath)) {
    if (option == L"-i") {
      m_failed = !InstallService(host, programPath);
    } else if (option == L"-u") {
      m_failed = !UninstallService(host, programPath);
    } else {
      TraceLog(L"QELServiceWrapper: unknown option %ls; nothing is done", option.c_str());
      m_failed = true;
    }
  } else {
    m_failed = true;
    const std::wstring text = programPath + L" dose not exist!";
    MessageBoxW(Hwnd(), text.c_str(), L"QELServiceWrapper", MB_OK);
  }
  EndDialog(IDOK);
  return TRUE;
}
