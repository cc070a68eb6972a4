// The message box program's dialog: never shown; its initialisation shows the message that the
// command line asks for and closes.
#pragma once

#include <string>

#include "dialog_window.h"

class CNodboxDlg : public CDialogWindow {
 public:
  CNodboxDlg();

 protected:
  BOOL OnInitDialog() override;
  const MessageTable& GetMessageTable() const override;

 private:
  void OnDeviceMessage();
  void OnPrivilege();
  void OnExit() { EndDialog(IDOK); }
  // The string in the language that the resource loader picks, as 8-bit text.
  void ShowStringResource(UINT id);
  void ShowStringMessage(const std::string& text);

  HICON m_hIcon = nullptr;
};
