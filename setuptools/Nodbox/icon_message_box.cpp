/*
 * Shows an 8-bit message box with an icon of the program's own. The constructor records the box
 * type and installs a window-procedure-call hook on the current thread. When Show calls
 * MessageBoxA, the hook catches the first WM_INITDIALOG and subclasses that window. After the
 * box's own initialisation, the subclass puts the stored icon into the box's icon control. When
 * the box is destroyed, the subclass restores the old procedure, clears the shared state and
 * removes the hook. All this state lives in file-level globals, so only one such box can be in
 * progress at a time.
 */
#include "icon_message_box.h"

#include <utility>

namespace {

// Windows' message box holds its icon in this control; Wine's uses another id.
constexpr int kMessageBoxIconId = 20;

// Shared with the hook procedures, which get no object pointer.
HICON g_icon = nullptr;
UINT g_type = 0;
HHOOK g_hook = nullptr;
HWND g_subclassed = nullptr;
WNDPROC g_previousProc = nullptr;

void RemoveHook() {
  if (g_hook) UnhookWindowsHookEx(g_hook);
  g_hook = nullptr;
}

// The fallback search takes the first Static child with the SS_ICON style; returning FALSE stops
// the enumeration.
BOOL CALLBACK FindIconStatic(HWND child, LPARAM lParam) {
  wchar_t className[16] = {};
  GetClassNameW(child, className, 16);
  if (lstrcmpiW(className, L"Static") != 0) return TRUE;
  if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
  *reinterpret_cast<HWND*>(lParam) = child;
  return FALSE;
}

HWND IconControl(HWND box) {
  // Tries the fixed control id first, then the style search.
  if (HWND control = GetDlgItem(box, kMessageBoxIconId)) return control;
  HWND found = nullptr;
  EnumChildWindows(box, &FindIconStatic, reinterpret_cast<LPARAM>(&found));
  return found;
}

LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = g_previousProc;
  // The box's own procedure runs first, so at WM_INITDIALOG its icon control already exists and
  // holds the standard icon to be replaced.
  const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
  if (message == WM_INITDIALOG && g_icon) {
    if (HWND control = IconControl(window))
      SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(g_icon), 0);
  } else if (message == WM_NCDESTROY) {
    // Restoring the procedure and resetting the globals lets a later box be caught again; the hook
    // goes here because the box is finished.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    g_subclassed = nullptr;
    g_previousProc = nullptr;
    RemoveHook();
  }
  return result;
}

LRESULT CALLBACK CallWndHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // Only the first dialog that starts while the hook lives is the box.
    if (call->message == WM_INITDIALOG && !g_subclassed) {
      g_subclassed = call->hwnd;
      // SetWindowLongPtrW returns the replaced procedure, and the subclass forwards every message
      // to it.
      g_previousProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(call->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    }
  }
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

}  // namespace

CIconMessageBox::CIconMessageBox(HWND owner, std::string text, std::string caption, UINT type)
    : m_owner(owner), m_text(std::move(text)), m_caption(std::move(caption)) {
  g_type = type;
  // A hook left by an earlier box is removed first, so only one is ever installed.
  RemoveHook();
  g_hook = SetWindowsHookExW(WH_CALLWNDPROC, &CallWndHook, nullptr, GetCurrentThreadId());
}

// When the box reached WM_NCDESTROY, g_hook is already null and nothing happens here.
CIconMessageBox::~CIconMessageBox() { RemoveHook(); }

void CIconMessageBox::SetIcon(HICON icon) { g_icon = icon; }

int CIconMessageBox::Show() {
  return MessageBoxA(m_owner, m_text.c_str(), m_caption.c_str(), g_type);
}
