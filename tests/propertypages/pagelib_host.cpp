// A small host for QELPropertyPage.dll: embeds one dialog in a window with a realistic camera
// (some rows supported, one automatic) and
//   texts <103|104|105>     prints every control's id and text (UTF-8), combo items with data
//   layout                  checks that no control overlaps another or is cut off, and that each
//                           dialog lies inside the filter page that embeds it, sized as a frame
//                           sizes it (GetPageInfo of tandro.ax's and tandro2.ax's page); exit 1
//                           if not
//   shot <folder> <tag>     writes <tag>-103.png, <tag>-104.png, <tag>-105.png of the screen
// The language is the one the resource loader picks (LANG under Wine).
#include <windows.h>

#include <commctrl.h>
#include <gdiplus.h>
#include <ocidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "identity_3mp.h"
#include "identity_vga.h"
#include "property_page_contract.h"
#include "resource.h"
#include "window_png.h"

namespace {

using qelp::PropertyRange;

// Appends a newline and writes the line to standard output as raw UTF-8 bytes, so the text reaches
// pipes unchanged by console code pages. The first WideCharToMultiByte call only measures the byte
// count for the explicit length, so no terminator is counted. The second call fills the buffer. An
// empty line becomes the single byte of "\n".
void Out(const std::wstring& line) {
  const std::wstring text = line + L"\n";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

// Each instantiation is a separate __cdecl getter whose six outputs are fixed at compile time, so
// a table slot can point at a whole camera range without any state. For example, Camera<0, 7, 1,
// 2, 3, 2> reports sharpness 0..7, step 1, default 2, current 3 and flags 2. It always returns 0.
template <int32_t Min, int32_t Max, int32_t Step, int32_t Default, int32_t Current, int32_t Flags>
int __cdecl Camera(int32_t* minimum, int32_t* maximum, int32_t* step, int32_t* defaultValue,
                   int32_t* current, int32_t* flags) {
  *minimum = Min;
  *maximum = Max;
  *step = Step;
  *defaultValue = Default;
  *current = Current;
  *flags = Flags;
  return 0;
}
// Every setter slot accepts and ignores its value and returns 0; the host only displays dialogs
// and records nothing.
int __cdecl Accept(int32_t) { return 0; }
// Reports automatic as the default flags for the rows whose table has a default-flags slot.
int __cdecl AutoByDefault(int32_t* flags) {
  *flags = qelp::kFlagsAuto;
  return 0;
}

// The table starts value-initialised, so every slot left unassigned, gamma here, is null and the
// dialog sees that row as unsupported. The other rows get varied ranges: a negative minimum for
// brightness and a coarse step for hue (-2000..2000 by 100). White balance is the only row with
// flags 1 where the others report 2.
qelp::ProcAmpCallbacks ImageCamera() {
  qelp::ProcAmpCallbacks t{};
  t.GetBrightness = Camera<-64, 64, 1, 0, 12, 2>;
  t.SetBrightness = Accept;
  t.GetContrast = Camera<0, 95, 1, 32, 40, 2>;
  t.SetContrast = Accept;
  t.GetHue = Camera<-2000, 2000, 100, 0, 0, 2>;
  t.SetHue = Accept;
  t.GetSaturation = Camera<0, 100, 1, 64, 64, 2>;
  t.SetSaturation = Accept;
  t.GetSharpness = Camera<0, 7, 1, 2, 3, 2>;
  t.SetSharpness = Accept;
  // Gamma is not offered by this camera.
  t.GetWhiteBalance = Camera<2800, 6500, 10, 4600, 5200, 1>;
  t.SetWhiteBalance = Accept;
  t.SetWhiteBalanceFlags = Accept;
  t.GetWhiteBalanceDefaultFlags = AutoByDefault;
  t.GetBacklightCompensation = Camera<0, 2, 1, 1, 1, 2>;
  t.SetBacklightCompensation = Accept;
  t.GetGain = Camera<0, 255, 5, 0, 100, 2>;
  t.SetGain = Accept;
  t.GetColorEnable = Camera<0, 1, 1, 1, 1, 2>;
  t.SetColorEnable = Accept;
  t.GetPowerLineFrequency = Camera<1, 2, 1, 1, 1, 2>;
  t.SetPowerLineFrequency = Accept;
  t.NotifyDefault = Accept;
  return t;
}

// Camera control rows are built the same way. Focus reports flags 1 where the others report 2, and
// exposure covers a wholly negative range, -11..-2 with current -5.
qelp::CameraControlCallbacks ControlCamera() {
  qelp::CameraControlCallbacks t{};
  t.GetCameraFocus = Camera<0, 255, 5, 68, 120, 1>;
  t.SetCameraFocus = Accept;
  t.SetCameraFocusFlags = Accept;
  t.GetCameraFocusDefaultFlags = AutoByDefault;
  t.GetExposure = Camera<-11, -2, 1, -6, -5, 2>;
  t.SetExposure = Accept;
  t.SetExposureFlags = Accept;
  t.GetExposureDefaultFlags = AutoByDefault;
  t.GetPan = Camera<-10, 10, 1, 0, 3, 2>;
  t.SetPan = Accept;
  t.GetTilt = Camera<-10, 10, 1, 0, -2, 2>;
  t.SetTilt = Accept;
  t.GetRoll = Camera<0, 3, 1, 0, 0, 2>;
  t.SetRoll = Accept;
  t.GetLowLightCompensation = Camera<0, 1, 1, 0, 1, 2>;
  t.SetLowLightCompensation = Accept;
  t.NotifyDefault = Accept;
  return t;
}

// Default handling only; the frame and the page windows in the layout check share this class.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Drains every queued message without waiting, so creation, painting and destruction have taken
// effect before the next step reads window state.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The frame is a visible topmost popup at the screen origin, so screenshots of the embedded dialog
// are not covered. Its background is the button-face system colour, passed as colour index plus
// one.
HWND CreateFrame() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QelPageHost";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Page", WS_POPUP | WS_VISIBLE, 0,
                               0, 600, 500, nullptr, nullptr, wc.hInstance, nullptr);
  Pump();
  return frame;
}

// Get casts GetProcAddress through void* to the requested function pointer type; an export that is
// not found yields a null pointer.
struct Library {
  HMODULE module = nullptr;
  template <class Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

// Keeps the path up to and including the last backslash. For example, C:\t\host.exe gives C:\t\. A
// path without a backslash gives npos + 1, which is 0, so the result is empty.
std::wstring ExecutableFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  folder.resize(folder.find_last_of(L'\\') + 1);
  return folder;
}

// Loads the library from the executable's own folder rather than the search path; wmain stops with
// exit code 2 if the module is null.
Library LoadPages() {
  return Library{LoadLibraryW((ExecutableFolder() + L"QELPropertyPage.dll").c_str())};
}

// Creates dialog <id> in the parent window and returns its window.
HWND ShowDialog(const Library& lib, HWND frame, int id) {
  // Only the two dialog ids are tested; any other number, including the 0 that _wtoi gives for
  // non-numeric text, shows the pin dialog.
  if (id == IDD_PROCAMP) {
    const qelp::ProcAmpCallbacks table = ImageCamera();
    lib.Get<decltype(&QELP_CreateDialog_ProcAmp)>("QELP_CreateDialog_ProcAmp")(frame, &table);
  } else if (id == IDD_CAMERA_CONTROL) {
    const qelp::CameraControlCallbacks table = ControlCamera();
    lib.Get<decltype(&QELP_CreateDialog_CameraControl)>("QELP_CreateDialog_CameraControl")(frame,
                                                                                           &table);
  } else {
    // The pin dialog gets four output sizes in two formats, then the combo assignment, the current
    // frame interval and the selection of MJPG 640x480, in that order.
    lib.Get<decltype(&QELP_CreateDialog_VideoCapturePin)>("QELP_CreateDialog_VideoCapturePin")(
        frame);
    auto add = lib.Get<decltype(&QELP_CVideoCapturePin_AddOutputSize)>(
        "QELP_CVideoCapturePin_AddOutputSize");
    add(L"MJPG", 2048, 1536, 666666, 333333);
    add(L"MJPG", 640, 480, 666666, 333333);
    add(L"YUY2", 640, 480, 1000000, 666666);
    add(L"YUY2", 320, 240, 666666, 333333);
    lib.Get<decltype(&QELP_CVideoCapturePin_AssignCombo)>("QELP_CVideoCapturePin_AssignCombo")();
    lib.Get<decltype(&QELP_CVideoCapturePin_SetCurrentFormatFrameInterval)>(
        "QELP_CVideoCapturePin_SetCurrentFormatFrameInterval")(666666, 333333);
    lib.Get<decltype(&QELP_CVideoCapturePin_SetCurSel)>("QELP_CVideoCapturePin_SetCurSel")(
        L"MJPG", 640, 480);
  }
  Pump();
  // 32770 is the atom of the standard dialog class. The first dialog child of the parent is
  // returned, or null if none was created, so the callers destroy every dialog before showing the
  // next.
  return FindWindowExW(frame, nullptr, MAKEINTATOM(32770), nullptr);
}

// Destroys all three dialogs whichever one is shown, then pumps so the windows are gone before a
// new dialog is looked up by class.
void DestroyDialogs(const Library& lib) {
  lib.Get<decltype(&QELP_DestroyDialog_ProcAmp)>("QELP_DestroyDialog_ProcAmp")();
  lib.Get<decltype(&QELP_DestroyDialog_CameraControl)>("QELP_DestroyDialog_CameraControl")();
  lib.Get<decltype(&QELP_DestroyDialog_VideoCapturePin)>("QELP_DestroyDialog_VideoCapturePin")();
  Pump();
}

// Class names longer than the 63-character buffer come back truncated.
std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// Control text beyond 511 characters is cut off.
std::wstring TextOf(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return text;
}

// Walks only the direct children in Z order, so controls nested inside another child are not
// visited.
std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> children;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    children.push_back(c);
  }
  return children;
}

// Writes one line per control as id, class and text separated by tabs. Each combo box item follows
// as "item", the combo id, the index, the item data and the text. It returns 0, which becomes the
// exit code of the texts command.
int PrintTexts(HWND dialog) {
  for (HWND c : Children(dialog)) {
    const int id = GetDlgCtrlID(c);
    Out(std::to_wstring(id) + L"\t" + ClassOf(c) + L"\t" + TextOf(c));
    if (_wcsicmp(ClassOf(c).c_str(), L"ComboBox") == 0) {
      const int count = static_cast<int>(SendMessageW(c, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        wchar_t item[128] = {};
        SendMessageW(c, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        const LRESULT data = SendMessageW(c, CB_GETITEMDATA, i, 0);
        Out(L"item\t" + std::to_wstring(id) + L"\t" + std::to_wstring(i) + L"\t" +
            std::to_wstring(data) + L"\t" + item);
      }
    }
  }
  return 0;
}

// Converts the control's screen rectangle into the given window's client coordinates; the RECT is
// passed as its two corner POINTs.
RECT RectIn(HWND dialog, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The space the control's text needs in the control's own font.
SIZE TextNeed(HWND control, const std::wstring& text, int width, bool wrap) {
  // The control's own font is selected so the measurement matches what the control draws.
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT r{0, 0, width, 0};
  // With DT_CALCRECT and word breaks the given width bounds each line and the height grows. With
  // DT_SINGLELINE the rectangle widens to fit the whole text.
  DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Problems are added to the caller's count rather than returned, so all three dialogs and the page
// check report into one total. The function itself returns 0.
int CheckLayout(HWND dialog, int id, int* problems) {
  RECT client;
  GetClientRect(dialog, &client);
  std::vector<std::pair<HWND, RECT>> controls;
  for (HWND c : Children(dialog)) {
    const RECT r = RectIn(dialog, c);
    const std::wstring cls = ClassOf(c);
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    const std::wstring text = TextOf(c);
    const std::wstring where = L"dialog " + std::to_wstring(id) + L" control " +
                               std::to_wstring(GetDlgCtrlID(c)) + L" \"" + text + L"\": ";
    // A control sticking past any edge of the dialog's client area counts as one problem, however
    // many edges it crosses.
    if (r.left < client.left || r.top < client.top || r.right > client.right ||
        r.bottom > client.bottom) {
      Out(where + L"outside the dialog");
      ++*problems;
    }
    const int width = r.right - r.left, height = r.bottom - r.top;
    const bool isButton = _wcsicmp(cls.c_str(), L"Button") == 0;
    const bool isStatic = _wcsicmp(cls.c_str(), L"Static") == 0;
    const UINT kind = style & BS_TYPEMASK;
    // Group boxes are held to a single-line caption with 16 pixels of margin. For example, a
    // 90-pixel caption in a 100-pixel frame needs 106 and fails. They are left out of the overlap
    // test because they enclose other controls.
    if (isButton && kind == BS_GROUPBOX) {
      if (TextNeed(c, text, width, false).cx + 16 > width) {
        Out(where + L"group caption cut off");
        ++*problems;
      }
      continue;  // frames others
    }
    controls.emplace_back(c, r);
    // Controls with empty text still take part in the overlap test.
    if (text.empty()) continue;
    if (isStatic) {
      const SIZE need = TextNeed(c, text, width, true);
      if (need.cx > width || need.cy > height) {
        Out(where + L"text needs " + std::to_wstring(need.cx) + L"x" + std::to_wstring(need.cy) +
            L", has " + std::to_wstring(width) + L"x" + std::to_wstring(height));
        ++*problems;
      }
    } else if (isButton) {
      const bool box = kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX;
      // The room excludes the check box glyph (18 pixels) or a plain border allowance (8). For
      // example, an 80-pixel check box leaves 62 pixels for its text, measured with wrapping only
      // when BS_MULTILINE is set.
      const int room = width - (box ? 18 : 8);
      const SIZE need = TextNeed(c, text, room, (style & BS_MULTILINE) != 0);
      if (need.cx > room || need.cy > height) {
        Out(where + L"text needs " + std::to_wstring(need.cx) + L"x" + std::to_wstring(need.cy) +
            L", has " + std::to_wstring(room) + L"x" + std::to_wstring(height));
        ++*problems;
      }
    }
  }
  // Each pair is compared once. IntersectRect reports only a non-empty intersection, so controls
  // that merely share an edge do not count as overlapping.
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      RECT overlap;
      if (IntersectRect(&overlap, &controls[i].second, &controls[j].second)) {
        Out(L"dialog " + std::to_wstring(id) + L": controls " +
            std::to_wstring(GetDlgCtrlID(controls[i].first)) + L" and " +
            std::to_wstring(GetDlgCtrlID(controls[j].first)) + L" overlap");
        ++*problems;
      }
    }
  }
  return 0;
}

// The filter pages that embed the three dialogs, in one build's module.
struct BuildPages {
  // The module's file name, loaded from the executable's folder, and the CLSIDs of its three
  // pages.
  const wchar_t* module;
  CLSID procAmp, cameraControl, pin;
};

// One entry per build: each module paired with the page CLSIDs of its identity table.
const BuildPages kBuilds[] = {
    {L"tandro.ax", tandro::kIdentity3Mp.procAmpPropertyPage,
     tandro::kIdentity3Mp.cameraControlPropertyPage, tandro::kIdentity3Mp.pinPropertyPage},
    {L"tandro2.ax", tandro::kIdentityVga.procAmpPropertyPage,
     tandro::kIdentityVga.cameraControlPropertyPage, tandro::kIdentityVga.pinPropertyPage}};

// The size a property frame gives the page: its GetPageInfo, from the module's class factory.
bool PageSize(HMODULE module, REFCLSID clsid, SIZE* size) {
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  // The page object is created through the module's own DllGetClassObject, without the registry.
  // The factory is released as soon as the page exists.
  auto get = reinterpret_cast<GetClassObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  IClassFactory* factory = nullptr;
  if (!get || FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return false;
  IPropertyPage* page = nullptr;
  const HRESULT hr =
      factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page));
  factory->Release();
  if (FAILED(hr)) return false;
  PROPPAGEINFO info{};
  info.cb = sizeof(info);
  const bool ok = SUCCEEDED(page->GetPageInfo(&info));
  // GetPageInfo hands back these strings allocated with the COM task allocator; freeing a null
  // pointer does nothing.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  page->Release();
  *size = info.size;
  // The size is copied out even on failure. The result is true only if GetPageInfo succeeded and
  // both dimensions are positive.
  return ok && size->cx > 0 && size->cy > 0;
}

// Every control of the dialog, embedded in a page window of the page's size, lies inside it.
void CheckInsidePage(const Library& lib, HWND frame, int id, const wchar_t* module, SIZE size,
                     int* problems) {
  // A child window of exactly the page's size stands in for the frame's page area. Each control's
  // rectangle is then taken relative to it and must lie within 0..size on both axes.
  HWND page = CreateWindowExW(0, L"QelPageHost", L"", WS_CHILD | WS_VISIBLE, 0, 0, size.cx, size.cy,
                              frame, nullptr, GetModuleHandleW(nullptr), nullptr);
  HWND dialog = page ? ShowDialog(lib, page, id) : nullptr;
  if (dialog) {
    for (HWND c : Children(dialog)) {
      const RECT r = RectIn(page, c);
      if (r.left >= 0 && r.top >= 0 && r.right <= size.cx && r.bottom <= size.cy) continue;
      Out(L"dialog " + std::to_wstring(id) + L" control " + std::to_wstring(GetDlgCtrlID(c)) +
          L" \"" + TextOf(c) + L"\" reaches " + std::to_wstring(r.right) + L"x" +
          std::to_wstring(r.bottom) + L", outside the " + std::to_wstring(size.cx) + L"x" +
          std::to_wstring(size.cy) + L" page of " + module);
      ++*problems;
    }
  }
  // Both the dialog and the page window are destroyed before the next page is measured, so
  // FindWindowExW in ShowDialog never sees an older dialog.
  DestroyDialogs(lib);
  if (page) DestroyWindow(page);
}

// The three dialogs inside the pages of both builds; a module or page that cannot be measured is
// a problem of its own, so the check never passes by measuring nothing.
void CheckPages(const Library& lib, HWND frame, int* problems) {
  // A module that does not load, or a page that gives no size, adds a problem and skips only that
  // part. The remaining builds and pages are still checked.
  for (const BuildPages& build : kBuilds) {
    HMODULE module = LoadLibraryW((ExecutableFolder() + build.module).c_str());
    if (!module) {
      Out(std::wstring(build.module) + L" does not load");
      ++*problems;
      continue;
    }
    const std::pair<int, const CLSID*> pages[] = {{IDD_PROCAMP, &build.procAmp},
                                                  {IDD_CAMERA_CONTROL, &build.cameraControl},
                                                  {IDD_VIDEO_CAPTURE_PIN, &build.pin}};
    for (const auto& [id, clsid] : pages) {
      SIZE size{};
      if (!PageSize(module, *clsid, &size)) {
        Out(std::wstring(build.module) + L": the page of dialog " + std::to_wstring(id) +
            L" gives no size");
        ++*problems;
        continue;
      }
      CheckInsidePage(lib, frame, id, build.module, size, problems);
    }
    // COM may still hold objects of the module: it stays loaded until the process ends.
  }
}

// Pumps ten times with 30-millisecond pauses, about 300 milliseconds, so painting has finished
// before the screenshot is taken.
void Settle() {
  for (int i = 0; i < 10; ++i) {
    Pump();
    Sleep(30);
  }
}

}  // namespace

// Exit codes are 0 for success, 1 for layout problems or failed screenshots, and 2 for usage
// errors, a library that does not load, a missing texts dialog or a failed GDI+ start.
int wmain(int argc, wchar_t** argv) {
  // The filter modules' pages are COM objects.
  CoInitialize(nullptr);
  // Registers the trackbar and up-down classes the dialogs' controls use.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  // With no argument the command is empty, matches nothing and ends at the usage line.
  const std::wstring command = argc > 1 ? argv[1] : L"";
  const Library lib = LoadPages();
  if (!lib.module) {
    Out(L"QELPropertyPage.dll does not load");
    return 2;
  }
  HWND frame = CreateFrame();
  const int ids[] = {IDD_PROCAMP, IDD_CAMERA_CONTROL, IDD_VIDEO_CAPTURE_PIN};

  if (command == L"texts" && argc > 2) {
    HWND dialog = ShowDialog(lib, frame, _wtoi(argv[2]));
    if (!dialog) return 2;
    return PrintTexts(dialog);
  }
  // Each dialog is shown alone in the frame, checked and destroyed, and then the same dialogs are
  // measured inside both builds' pages.
  if (command == L"layout") {
    int problems = 0;
    for (int id : ids) {
      HWND dialog = ShowDialog(lib, frame, id);
      // A language without this dialog has nothing to check.
      if (dialog) CheckLayout(dialog, id, &problems);
      DestroyDialogs(lib);
    }
    CheckPages(lib, frame, &problems);
    return problems == 0 ? 0 : 1;
  }
  // GDI+ is started only for this command and shut down after the three captures. A dialog that
  // does not exist in the current language is skipped without counting a failure.
  if (command == L"shot" && argc > 3) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 2;
    int failures = 0;
    for (int id : ids) {
      HWND dialog = ShowDialog(lib, frame, id);
      if (!dialog) continue;
      RECT r;
      GetWindowRect(dialog, &r);
      // The frame is shrunk to the dialog's outer size at the origin, and then everything is
      // repainted and settled before capture.
      SetWindowPos(frame, HWND_TOPMOST, 0, 0, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
      RedrawWindow(frame, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      Settle();
      // Files go to folder\tag-103.png and so on, one per dialog id.
      const std::wstring path =
          std::wstring(argv[2]) + L"\\" + argv[3] + L"-" + std::to_wstring(id) + L".png";
      if (!SavePng(dialog, path)) ++failures;
      DestroyDialogs(lib);
    }
    Gdiplus::GdiplusShutdown(token);
    return failures == 0 ? 0 : 1;
  }
  Out(L"usage: pagelib_host texts <103|104|105> | layout | shot <folder> <tag>");
  return 2;
}
