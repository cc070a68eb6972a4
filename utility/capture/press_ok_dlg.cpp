/*
 * Builds the modal dialog from the resource module and lets any key close it like OK. OnInitDialog
 * fills in the texts from the string table and installs a message filter for this thread. While
 * the dialog box's modal loop runs, the filter passes each message meant for the dialog or its
 * controls to PreTranslateMessage, which turns a WM_KEYDOWN into an OK click. A thread-local
 * pointer names the active dialog. Each dialog saves the one before it, and OnDestroy puts that
 * one back.
 */
#include "press_ok_dlg.h"

#include <string>

#include "capture_resource.h"
#include "module_folder.h"

namespace qel::utility {
namespace {

// The dialog whose modal loop runs on this thread; the message filter hands it the messages.
thread_local CPressOKDlg* t_activeDialog = nullptr;

std::wstring LoadText(HINSTANCE module, UINT id) {
  const wchar_t* text = nullptr;
  // With a buffer length of 0, LoadStringW stores a pointer to the string resource itself and
  // returns its length. That text need not end in a null, so it is copied with the explicit
  // length.
  const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

}  // namespace

HINSTANCE CaptureResourceModule() { return OwnModuleHandle(); }

CPressOKDlg::CPressOKDlg(HINSTANCE resourceModule)
    : CDialogWindow(IDD_PRESS_OK, resourceModule), m_module(resourceModule) {}

BOOL CPressOKDlg::OnInitDialog() {
  SetItemText(IDC_PRESS_OK_TEXT, LoadText(m_module, IDS_PRESS_OK_TEXT).c_str());
  SetWindowTextW(Hwnd(), LoadText(m_module, IDS_PRESS_OK_CAPTION).c_str());
  SetItemText(IDOK, LoadText(m_module, IDS_PRESS_OK_BUTTON).c_str());
  // The dialog box's own loop passes each message through the thread's message filter before its
  // key handling: that is where the dialog sees keys first.
  m_outerDialog = t_activeDialog;
  t_activeDialog = this;
  m_filter =
      SetWindowsHookExW(WH_MSGFILTER, &CPressOKDlg::MessageFilter, nullptr, GetCurrentThreadId());
  return TRUE;
}

void CPressOKDlg::OnDestroy() {
  if (m_filter) UnhookWindowsHookEx(m_filter);
  m_filter = nullptr;
  // The saved dialog is put back only while this one is still the active one.
  if (t_activeDialog == this) t_activeDialog = m_outerDialog;
}

const MessageTable& CPressOKDlg::GetMessageTable() const {
  static const MessageTable table = {
      OnCommand<CPressOKDlg>(IDOK, BN_CLICKED, &CPressOKDlg::OnOK),
  };
  return table;
}

void CPressOKDlg::OnOK() { EndDialog(IDOK); }

bool CPressOKDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN) return false;
  // Sending the message runs OnOK, and so EndDialog, before the filter returns TRUE, which keeps
  // the key from being dispatched.
  SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(Item(IDOK)));
  return true;
}

LRESULT CALLBACK CPressOKDlg::MessageFilter(int code, WPARAM wParam, LPARAM lParam) {
  CPressOKDlg* dialog = t_activeDialog;
  // Only MSGF_DIALOGBOX messages come from a dialog box's modal loop; all others go straight on to
  // the next hook.
  if (code == MSGF_DIALOGBOX && dialog && dialog->Hwnd()) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    const HWND window = dialog->Hwnd();
    if (msg && (msg->hwnd == window || IsChild(window, msg->hwnd)) &&
        dialog->PreTranslateMessage(msg))
      return TRUE;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace qel::utility
