// One message box whose icon is replaced by one of the program's own. The box is the system's
// 8-bit message box; a window-procedure-call hook of this thread catches its WM_INITDIALOG and
// subclasses it, and the subclass sets the icon once the box has laid itself out.
#pragma once

#include <windows.h>

#include <string>

class CIconMessageBox {
 public:
  // Installs the hook for the current thread.
  CIconMessageBox(HWND owner, std::string text, std::string caption, UINT type);
  // Removes the hook when the box did not (it failed, or was never shown).
  ~CIconMessageBox();
  CIconMessageBox(const CIconMessageBox&) = delete;
  CIconMessageBox& operator=(const CIconMessageBox&) = delete;

  // The replacement icon; it stays set for the rest of the program.
  void SetIcon(HICON icon);
  // Shows the box modally; returns its result (0 when it could not be shown).
  int Show();

 private:
  HWND m_owner;
  std::string m_text;
  std::string m_caption;
};
