/*
 * Loads QELPropertyPage.dll from the executable's folder once per process and resolves each export
 * by name, leaving a member null when the library or that export is missing. It also provides the
 * windows the dialogs are embedded in: every ParentWindow is a child of one frame window that
 * lives for the whole process. The remaining free functions drive a dialog by sending the same
 * messages its controls would send, so the dialog's own handlers run. After any send that can
 * create or destroy windows, PumpMessages drains the thread's queue so that later checks see the
 * result.
 */
#include "page_library.h"

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "test_process.h"

namespace {

// A null module gives a null pointer. The cast goes through void* to turn GetProcAddress's result
// into the typed pointer.
template <class Fn>
void Resolve(HMODULE module, const char* name, Fn* fn) {
  *fn = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

PageLibrary Load() {
  PageLibrary lib;
  lib.module = LoadLibraryW((ExecutableFolder() + L"QELPropertyPage.dll").c_str());
  Resolve(lib.module, "QELP_CreateDialog_ProcAmp", &lib.CreateProcAmp);
  Resolve(lib.module, "QELP_DestroyDialog_ProcAmp", &lib.DestroyProcAmp);
  Resolve(lib.module, "QELP_CreateDialog_CameraControl", &lib.CreateCameraControl);
  Resolve(lib.module, "QELP_DestroyDialog_CameraControl", &lib.DestroyCameraControl);
  Resolve(lib.module, "QELP_CreateDialog_VideoCapturePin", &lib.CreateVideoCapturePin);
  Resolve(lib.module, "QELP_DestroyDialog_VideoCapturePin", &lib.DestroyVideoCapturePin);
  Resolve(lib.module, "QELP_CVideoCapturePin_AddOutputSize", &lib.AddOutputSize);
  Resolve(lib.module, "QELP_CVideoCapturePin_AssignCombo", &lib.AssignCombo);
  Resolve(lib.module, "QELP_CVideoCapturePin_GetOutputSize", &lib.GetOutputSize);
  Resolve(lib.module, "QELP_CVideoCapturePin_SetCurSel", &lib.SetCurSel);
  Resolve(lib.module, "QELP_CVideoCapturePin_SetCurrentFormatFrameInterval",
          &lib.SetCurrentFormatFrameInterval);
  Resolve(lib.module, "QELP_CVideoCapturePin_GetFrameIntervalIdx", &lib.GetFrameIntervalIdx);
  return lib;
}

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t kParentClass[] = L"QelPageParent";

}  // namespace

const PageLibrary& PageLibrary::Get() {
  // A function-local static, so the library is loaded once and the same result is returned to
  // every caller.
  static const PageLibrary lib = Load();
  return lib;
}

// True only when the module and all twelve exports resolved.
bool PageLibrary::Complete() const {
  return module && CreateProcAmp && DestroyProcAmp && CreateCameraControl && DestroyCameraControl &&
         CreateVideoCapturePin && DestroyVideoCapturePin && AddOutputSize && AssignCombo &&
         GetOutputSize && SetCurSel && SetCurrentFormatFrameInterval && GetFrameIntervalIdx;
}

ParentWindow::ParentWindow() {
  // Runs once per process. It initialises the trackbar and up-down control classes the dialogs use
  // and registers the parent class.
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kParentClass;
    // System colour brushes are given as the colour index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  // The page is a child of one lasting frame, as property pages are; a top-level window of its
  // own per test would cost Wine's X11 driver a map and unmap each time.
  static const HWND frame =
      CreateWindowExW(0, kParentClass, L"Pages", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 660, 560,
                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // WS_EX_CONTROLPARENT lets dialog navigation keys move into the embedded dialog's controls.
  m_hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, kParentClass, L"Page", WS_CHILD | WS_VISIBLE, 0, 0,
                           640, 520, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Processes the messages from creation before a test looks at the window.
  PumpMessages();
}

ParentWindow::~ParentWindow() { Destroy(); }

void ParentWindow::Destroy() {
  // Guarded so that calling Destroy and then the destructor destroys only once.
  if (m_hwnd) DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
  // Drained so that a dialog that died with this window is gone before IsWindow or Dialog checks.
  PumpMessages();
}

HWND ParentWindow::Dialog() const {
  // Returns the first #32770 child in z-order; with several dialogs embedded, only one of them is
  // found.
  return m_hwnd ? FindWindowExW(m_hwnd, nullptr, MAKEINTATOM(32770), nullptr) : nullptr;
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void DragSlider(HWND dialog, int sliderId, std::initializer_list<int> positions) {
  HWND slider = GetDlgItem(dialog, sliderId);
  int last = 0;
  for (int position : positions) {
    // The slider is moved first, so the dialog sees the new position when the notification
    // arrives.
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position),
                 reinterpret_cast<LPARAM>(slider));
    last = position;
  }
  // After the tracking steps, the drag ends with the last position and then TB_ENDTRACK. An empty
  // list sends only these two, with position 0.
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, last),
               reinterpret_cast<LPARAM>(slider));
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

void Scroll(HWND dialog, int sliderId, int code) {
  HWND slider = GetDlgItem(dialog, sliderId);
  // The high word carries position 0; the code alone says what happened.
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(slider));
}

void PressKey(HWND dialog, int controlId, UINT key) {
  HWND control = GetDlgItem(dialog, controlId);
  // lParam 1 is a repeat count of one. 0xC0000001 marks the key as previously down and being
  // released.
  SendMessageW(control, WM_KEYDOWN, key, 1);
  SendMessageW(control, WM_KEYUP, key, 0xC0000001);
}

void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void SelectItem(HWND dialog, int comboId, int index) {
  HWND combo = GetDlgItem(dialog, comboId);
  // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand.
  SendMessageW(combo, CB_SETCURSEL, index, 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

LRESULT SpinDelta(HWND dialog, int spinId, int delta) {
  HWND spin = GetDlgItem(dialog, spinId);
  NMUPDOWN change{};
  change.hdr.hwndFrom = spin;
  change.hdr.idFrom = static_cast<UINT_PTR>(spinId);
  change.hdr.code = UDN_DELTAPOS;
  // The notification carries the control's real position, so a step of 1 from 0 asks for 1.
  change.iPos = static_cast<int>(SendMessageW(spin, UDM_GETPOS32, 0, 0));
  change.iDelta = delta;
  const LRESULT refused = SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(spinId),
                                       reinterpret_cast<LPARAM>(&change));
  // Applied only when the dialog did not refuse, and using iPos and iDelta as the dialog left
  // them.
  if (!refused) SendMessageW(spin, UDM_SETPOS32, 0, change.iPos + change.iDelta);
  return refused;
}

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[512] = {};
  // Reads at most 511 characters plus the terminator.
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

bool ItemEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

bool ItemChecked(HWND dialog, int id) {
  return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int SliderPos(HWND dialog, int id) {
  return static_cast<int>(SendMessageW(GetDlgItem(dialog, id), TBM_GETPOS, 0, 0));
}

int ComboSelection(HWND dialog, int id) {
  return static_cast<int>(SendMessageW(GetDlgItem(dialog, id), CB_GETCURSEL, 0, 0));
}

int ComboCount(HWND dialog, int id) {
  return static_cast<int>(SendMessageW(GetDlgItem(dialog, id), CB_GETCOUNT, 0, 0));
}

std::wstring ComboItem(HWND dialog, int id, int index) {
  HWND combo = GetDlgItem(dialog, id);
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
  // CB_ERR (-1) for an index that does not exist gives an empty string.
  if (length < 0) return {};
  // One more slot than the length, for the terminator.
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
  SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}
