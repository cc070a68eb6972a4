/*
 * Binds dialog resources to C++ objects. DialogProc finds the object in DWLP_USER, storing it on
 * the first message from WM_INITDIALOG's lParam or from t_creating, and forwards to HandleMessage.
 * HandleMessage tries the derived class's message table first, then the OnOK, OnCancel and
 * OnDestroy defaults. Modal and modeless dialogs share this path, and m_modal decides whether
 * EndDialog ends the modal loop or destroys the window.
 */
#include "dialog_window.h"

#include "dialog_app.h"
#include "hidden_window.h"

CDialogWindow::CDialogWindow(UINT templateId, HINSTANCE resourceModule)
    : m_templateId(templateId), m_resourceModule(resourceModule) {}

CDialogWindow::~CDialogWindow() {
  // A modeless window must not outlive the object its procedure reaches.
  if (m_hwnd && !m_modal) ::DestroyWindow(m_hwnd);
}

namespace {

// The dialog being created on this thread: messages that arrive before WM_INITDIALOG (WM_SETFONT,
// early position changes) reach the object too.
thread_local CDialogWindow* t_creating = nullptr;

// The resource module falls back from the given handle to the application's instance, then to the
// executable's own module.
HINSTANCE ResourceModule(HINSTANCE given) {
  if (given) return given;
  if (CDialogApp* app = CDialogApp::Current(); app && app->Instance()) return app->Instance();
  return GetModuleHandleW(nullptr);
}

}  // namespace

INT_PTR CDialogWindow::DoModal(HWND parent) {
  m_modal = true;
  t_creating = this;
  const INT_PTR result =
      DialogBoxParamW(ResourceModule(m_resourceModule), MAKEINTRESOURCEW(m_templateId), parent,
                      &CDialogWindow::DialogProc, reinterpret_cast<LPARAM>(this));
  // DialogBoxParamW returns only after the dialog closes, and DialogProc has normally cleared
  // t_creating on the dialog's first message.
  t_creating = nullptr;
  m_modal = false;
  return result;
}

bool CDialogWindow::Create(HWND parent) {
  m_modal = false;
  t_creating = this;
  HWND hwnd = CreateDialogParamW(ResourceModule(m_resourceModule), MAKEINTRESOURCEW(m_templateId),
                                 parent, &CDialogWindow::DialogProc, reinterpret_cast<LPARAM>(this));
  t_creating = nullptr;
  return hwnd != nullptr;
}

void CDialogWindow::EndDialog(INT_PTR result) {
  if (!m_hwnd) return;
  if (m_modal) {
    ::EndDialog(m_hwnd, result);
  } else {
    ::DestroyWindow(m_hwnd);
  }
}

void CDialogWindow::EnableItem(int controlId, bool enable) const {
  if (HWND item = Item(controlId)) EnableWindow(item, enable ? TRUE : FALSE);
}

void CDialogWindow::SetItemText(int controlId, const wchar_t* text) const {
  if (m_hwnd) SetDlgItemTextW(m_hwnd, controlId, text);
}

const MessageTable& CDialogWindow::GetMessageTable() const {
  static const MessageTable empty;
  return empty;
}

MessageReply CDialogWindow::OnWindowPosChanging(WPARAM, LPARAM lParam) {
  SuppressShowWindow(reinterpret_cast<WINDOWPOS*>(lParam), m_showFlag);
  return DefaultProcessing();
}

// The first matching entry wins. WM_NOTIFY entries match on control id and notification code, and
// WM_COMMAND entries match on id and notification code and always count as handled. Any other
// entry matches on the message alone.
MessageReply CDialogWindow::DispatchMessageTable(UINT message, WPARAM wParam, LPARAM lParam) {
  for (const MessageEntry& entry : GetMessageTable()) {
    if (entry.message != message) continue;
    if (message == WM_NOTIFY) {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (!header || header->idFrom != entry.commandId || header->code != entry.notifyCode) continue;
      return entry.onNotify ? (this->*entry.onNotify)(header) : Handled();
    }
    if (message == WM_COMMAND) {
      if (LOWORD(wParam) != entry.commandId || HIWORD(wParam) != entry.notifyCode) continue;
      if (entry.onCommand) (this->*entry.onCommand)();
      return Handled();
    }
    if (entry.onMessage) return (this->*entry.onMessage)(wParam, lParam);
  }
  return DefaultProcessing();
}

MessageReply CDialogWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DispatchMessageTable(message, wParam, lParam);
}

INT_PTR CDialogWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_INITDIALOG skips the table and returns OnInitDialog's value directly, which tells the
  // dialog manager whether to set the default focus.
  if (message == WM_INITDIALOG) return OnInitDialog();

  MessageReply reply = WindowProc(message, wParam, lParam);
  if (!reply.handled) {
    switch (message) {
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDOK) {
          OnOK();
          reply = Handled();
        } else if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL) {
          OnCancel();
          reply = Handled();
        }
        break;
      case WM_DESTROY:
        OnDestroy();
        break;
      default:
        break;
    }
  }
  // For a handled reply, the result goes into DWLP_MSGRESULT and TRUE is returned, as dialog
  // procedures require; FALSE lets default dialog processing run.
  if (!reply.handled) return FALSE;
  SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, reply.result);
  return TRUE;
}

INT_PTR CALLBACK CDialogWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CDialogWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!self) {
    // Messages that arrive before WM_INITDIALOG carry no object pointer, so the object being
    // created on this thread is used; either way, t_creating is cleared once the pointer is
    // stored.
    self = message == WM_INITDIALOG ? reinterpret_cast<CDialogWindow*>(lParam) : t_creating;
    if (!self) return FALSE;
    t_creating = nullptr;
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->m_hwnd = hwnd;
  }
  const INT_PTR result = self->HandleMessage(message, wParam, lParam);
  // After WM_NCDESTROY the window is gone, so the link is cut in both directions and m_hwnd reads
  // null.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    self->m_hwnd = nullptr;
  }
  return result;
}
