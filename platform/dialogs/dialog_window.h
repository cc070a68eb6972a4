// A dialog over a Win32 dialog resource, with a message table that maps messages and commands to
// member handlers. Runs modally (DoModal) or modelessly (Create).
#pragma once

#include <windows.h>

#include <vector>

// What a handler tells the dialog procedure: handled with a result, or left to default processing.
struct MessageReply {
  bool handled;
  LRESULT result;
};
inline MessageReply Handled(LRESULT result = 0) { return {true, result}; }
inline MessageReply DefaultProcessing() { return {false, 0}; }

class CDialogWindow;

// One line of a message table: a window message, a WM_COMMAND from one control id and
// notification code (BN_CLICKED for buttons), or a WM_NOTIFY from one control id and code.
struct MessageEntry {
  UINT message;
  UINT commandId;
  UINT notifyCode;
  MessageReply (CDialogWindow::*onMessage)(WPARAM, LPARAM);
  void (CDialogWindow::*onCommand)();
  MessageReply (CDialogWindow::*onNotify)(NMHDR*) = nullptr;
};
using MessageTable = std::vector<MessageEntry>;

template <class Dialog>
MessageEntry OnMessage(UINT message, MessageReply (Dialog::*handler)(WPARAM, LPARAM)) {
  return {message, 0, 0, static_cast<MessageReply (CDialogWindow::*)(WPARAM, LPARAM)>(handler),
          nullptr};
}
template <class Dialog>
MessageEntry OnCommand(UINT commandId, UINT notifyCode, void (Dialog::*handler)()) {
  return {WM_COMMAND, commandId, notifyCode, nullptr,
          static_cast<void (CDialogWindow::*)()>(handler)};
}
// The handler's result is the notification's result (DWLP_MSGRESULT).
template <class Dialog>
MessageEntry OnNotify(UINT controlId, UINT notifyCode, MessageReply (Dialog::*handler)(NMHDR*)) {
  return {WM_NOTIFY, controlId, notifyCode, nullptr, nullptr,
          static_cast<MessageReply (CDialogWindow::*)(NMHDR*)>(handler)};
}

class CDialogWindow {
 public:
  // templateId names the dialog resource; it is looked up in the application's module unless
  // another module is given.
  explicit CDialogWindow(UINT templateId, HINSTANCE resourceModule = nullptr);
  virtual ~CDialogWindow();
  CDialogWindow(const CDialogWindow&) = delete;
  CDialogWindow& operator=(const CDialogWindow&) = delete;

  // Runs the dialog until EndDialog; returns its result, or -1 when it could not be created.
  INT_PTR DoModal(HWND parent = nullptr);
  // Creates the dialog modelessly; the caller's message loop serves it.
  bool Create(HWND parent = nullptr);
  // Modal: ends the run with the result. Modeless: destroys the window.
  void EndDialog(INT_PTR result);

  // Null once the window has gone (WM_NCDESTROY), whoever destroyed it.
  HWND Hwnd() const { return m_hwnd; }
  HWND Item(int controlId) const { return m_hwnd ? GetDlgItem(m_hwnd, controlId) : nullptr; }
  void EnableItem(int controlId, bool enable) const;
  void SetItemText(int controlId, const wchar_t* text) const;
  // The class name that the dialog reports about itself.
  virtual const wchar_t* RuntimeClassName() const { return L"CDialogWindow"; }
  bool IsModal() const { return m_modal; }
  // 0 keeps the dialog hidden through OnWindowPosChanging; 1 (the default) lets it show.
  int ShowFlag() const { return m_showFlag; }
  void SetShowFlag(int showFlag) { m_showFlag = showFlag; }

 protected:
  // WM_INITDIALOG: the result is the dialog procedure's (TRUE lets the system set the focus).
  virtual BOOL OnInitDialog() { return TRUE; }
  // IDOK and IDCANCEL when the table has no entry for them: end the dialog.
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // WM_DESTROY, while the window still exists.
  virtual void OnDestroy() {}

  // Sees every message first; the default dispatches through the message table. Override it to
  // handle a message before the table.
  virtual MessageReply WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual const MessageTable& GetMessageTable() const;

  // The shared hidden-dialog handler for WM_WINDOWPOSCHANGING: while the show flag is 0 it removes
  // SWP_SHOWWINDOW from every position change; default processing always follows.
  MessageReply OnWindowPosChanging(WPARAM wParam, LPARAM lParam);

  MessageReply DispatchMessageTable(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  UINT m_templateId;
  HINSTANCE m_resourceModule;
  HWND m_hwnd = nullptr;
  bool m_modal = false;
  int m_showFlag = 1;
};
