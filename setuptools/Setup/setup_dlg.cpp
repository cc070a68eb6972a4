/*
 * Does the launcher's whole work inside the dialog's initialisation. It reads the options, finds
 * the installer beside the launcher and runs it, then hands the result to the application as exit
 * code and ends the dialog. An uninstall runs at once with auto-confirmation, while an install
 * first needs enough free space on the temporary folder's volume.
 */
#include "setup_dlg.h"

#include <vector>

#include "command_line.h"
#include "free_space.h"
#include "installer_search.h"
#include "resource.h"
#include "run_installer.h"
#include "setup_app.h"
#include "setup_options.h"
#include "trace_log.h"

namespace {

constexpr DWORD kTempPathChars = 500;

std::wstring TemporaryFolder() {
  std::vector<wchar_t> buffer(kTempPathChars + 1);
  const DWORD length = GetTempPathW(kTempPathChars, buffer.data());
  // A length above the limit is the size GetTempPathW needed, so the folder is left empty.
  if (length == 0 || length > kTempPathChars) return {};
  return std::wstring(buffer.data(), length);
}

}  // namespace

CQELSetupDlg::CQELSetupDlg() : CDialogWindow(IDD_QELSETUP_DIALOG) {
  SetShowFlag(0);
  m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

const MessageTable& CQELSetupDlg::GetMessageTable() const {
  using Self = CQELSetupDlg;
  static const MessageTable table = {
      OnMessage(WM_WINDOWPOSCHANGING, &Self::OnWindowPosChanging),
  };
  return table;
}

BOOL CQELSetupDlg::OnInitDialog() {
  SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  theApp.SetResult(Launch());
  EndDialog(IDOK);
  return TRUE;
}

void CQELSetupDlg::ShowMessage(const std::wstring& text) {
  MessageBoxW(Hwnd(), text.c_str(), L"Setup", MB_OK);
}

int CQELSetupDlg::Launch() {
  const std::vector<std::wstring> arguments = SplitCommandLine(GetCommandLineW());
  m_argumentCount = static_cast<int>(arguments.size());
  const SetupOptions options = ScanSetupArguments(arguments);
  m_silent = options.silent;
  m_logArgument = options.logArgument;
  const std::wstring tempFolder = TemporaryFolder();

  // The installer is the last other .exe found beside the launcher.
  const std::wstring installer = FindOtherExe(GetOwnFolder(), GetOwnFileName());
  TraceLog(L"Exe=%ls", installer.c_str());
  if (installer.empty()) {
    ShowMessage(L"Cannot find any exe file for setup.");
    return 1;
  }
  const InstallerCall call = InstallerCallFor(options, tempFolder);
  // An uninstall skips the free-space check.
  if (options.uninstall) return RunAndWaitAutoConfirm(call.shown, installer, call.parameters);

  // 20 MB means at least 20480 KB, so 20479 KB fails, and so does a failed query.
  if (!HasEnoughSpace(FreeSpaceKB(tempFolder))) {
    ShowMessage(L"The disk space in " + tempFolder +
                L" is not enough, please delete unuseful files and run setup.exe again.");
    return 1;
  }
  return RunAndWait(call.shown, installer, call.parameters);
}
