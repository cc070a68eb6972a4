// The module-wide slot of one dialog kind: empty, or the one dialog of that kind. A dialog whose
// window has gone (its parent was destroyed) counts as empty and is deleted at the next look, so a
// later create builds a new one and a destroy never reaches a stale window handle.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>

namespace qelp {

template <class Dialog>
class DialogSlot {
 public:
  Dialog* Living() {
    if (m_dialog && !m_dialog->Hwnd()) m_dialog.reset();
    return m_dialog.get();
  }

  // Does nothing while a dialog lives. The window is created as a child of the parent and shown.
  template <class... Args>
  void Create(HWND parent, Args&&... args) {
    if (Living()) return;
    auto dialog = std::make_unique<Dialog>(std::forward<Args>(args)...);
    if (!dialog->Create(parent)) return;
    ShowWindow(dialog->Hwnd(), SW_SHOW);
    m_dialog = std::move(dialog);
  }

  void Destroy() {
    if (!m_dialog) return;
    if (HWND hwnd = m_dialog->Hwnd()) DestroyWindow(hwnd);
    m_dialog.reset();
  }

 private:
  std::unique_ptr<Dialog> m_dialog;
};

}  // namespace qelp
