/*
 * Runs a hidden dialog whose initialisation reads the command line through the ANSI code page. For
 * "-pidvid" or "-adm" it shows one string resource in a message box with the program's own icon,
 * then ends at once. The same two messages, and exit, are also bound to dialog buttons through the
 * message table, and window position changes go to their own handler.
 */
#include "nodbox_dlg.h"

#include <vector>

#include "case_conversion.h"
#include "command_line.h"
#include "icon_message_box.h"
#include "resource.h"

namespace {

constexpr int kStringChars = 1024;

// The 8-bit command line read through the ANSI code page, as the program's texts are.
std::vector<std::wstring> ArgumentsOfAnsiCommandLine() {
  const char* line = GetCommandLineA();
  // With input length -1, the first call returns the needed length including the terminating null;
  // the second call fills the buffer.
  const int length = MultiByteToWideChar(CP_ACP, 0, line, -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, line, -1, wide.data(), length);
  return SplitCommandLine(wide.c_str());
}

}  // namespace

CNodboxDlg::CNodboxDlg() : CDialogWindow(IDD_NODBOX_DIALOG) {
  // Show flag 0 keeps the main dialog from appearing, so only the message boxes are seen.
  SetShowFlag(0);
  m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

const MessageTable& CNodboxDlg::GetMessageTable() const {
  using Self = CNodboxDlg;
  static const MessageTable table = {
      OnMessage(WM_WINDOWPOSCHANGING, &Self::OnWindowPosChanging),
      OnCommand(IDC_DEVICE_MESSAGE, BN_CLICKED, &Self::OnDeviceMessage),
      OnCommand(IDC_PRIVILEGE, BN_CLICKED, &Self::OnPrivilege),
      OnCommand(IDC_EXIT, BN_CLICKED, &Self::OnExit),
  };
  return table;
}

BOOL CNodboxDlg::OnInitDialog() {
  SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  const std::vector<std::wstring> arguments = ArgumentsOfAnsiCommandLine();
  if (arguments.size() > 1) {
    std::wstring option = arguments[1];
    // Only the option is lower-cased, so "-PidVid" also selects the device message.
    ToLowerCase(option);
    if (option == L"-pidvid") {
      OnDeviceMessage();
    } else if (option == L"-adm") {
      OnPrivilege();
    }
  }
  // Reached once any box is closed, because the box is modal; a missing or unknown option ends the
  // dialog at once with nothing shown.
  EndDialog(IDOK);
  return TRUE;
}

void CNodboxDlg::OnDeviceMessage() { ShowStringResource(IDS_NO_DEVICE); }

void CNodboxDlg::OnPrivilege() { ShowStringResource(IDS_NO_ADMIN); }

void CNodboxDlg::ShowStringResource(UINT id) {
  std::vector<char> buffer(kStringChars);
  // LoadStringA returns the copied length without the null, or 0 when the string is missing, which
  // gives an empty text; a string of more than 1023 characters is cut.
  const int length = LoadStringA(GetModuleHandleW(nullptr), id, buffer.data(), kStringChars);
  ShowStringMessage(std::string(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0));
}

void CNodboxDlg::ShowStringMessage(const std::string& text) {
  // The caption is empty. The question-icon flag makes the box create an icon control, which the
  // subclass then fills with IDI_MESSAGE.
  CIconMessageBox box(Hwnd(), text, "", MB_ICONQUESTION | MB_OK);
  box.SetIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MESSAGE)));
  box.Show();
}
