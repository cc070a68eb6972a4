// Stand-in for the installer package. It records how it was started in siminstaller.log beside
// itself and ends with the exit code that siminstaller.ini beside it chooses:
//   [Installer]
//   ExitCode=<n>         the exit code (default 0)
//   ConfirmWindows=<n>   0: end at once; n: show n windows in turn, the odd ones ending only on
//                        OK (id 1), the even ones only on Yes (id 6), as an uninstall asks
// Record lines: "program=" (its own file name), "parameters=", "arg=" for each argument after the
// program's, "show=" (the start state's show command, or "default"), "pressed=<id>" for each
// window answered, "end=<code>".
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "sim_record.h"

namespace {

const wchar_t kWindowClass[] = L"SimInstallerConfirm";

std::wstring g_record;
int g_awaitedButton = IDOK;

LRESULT CALLBACK ConfirmProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (static_cast<int>(LOWORD(wParam)) == g_awaitedButton) {
        SimRecordLine(g_record, L"pressed", std::to_wstring(g_awaitedButton));
        DestroyWindow(window);
      }
      return 0;
    case WM_CLOSE:
      return 0;  // only the awaited button ends the step
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// One confirmation step: a window with both buttons that waits for the awaited one.
void ConfirmStep(HINSTANCE instance, int step) {
  g_awaitedButton = step % 2 == 1 ? IDOK : IDYES;
  const std::wstring caption = L"Sim installer step " + std::to_wstring(step);
  HWND window = CreateWindowExW(0, kWindowClass, caption.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                100, 100, 300, 120, nullptr, nullptr, instance, nullptr);
  if (!window) return;
  CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, 10, 40, 80, 24, window,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
  CreateWindowExW(0, L"BUTTON", L"Yes", WS_CHILD | WS_VISIBLE, 100, 40, 80, 24, window,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDYES)), instance, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // A message queue with nothing in it makes the process count as idle for input at once.
  MSG peek;
  PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);

  const std::wstring folder = SimOwnFolder();
  const std::wstring ini = folder + L"siminstaller.ini";
  g_record = folder + L"siminstaller.log";

  wchar_t self[MAX_PATH];
  const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring selfPath(self, selfLength);
  SimRecordLine(g_record, L"program", selfPath.substr(selfPath.find_last_of(L'\\') + 1));
  SimRecordLine(g_record, L"parameters", SimParameterText(GetCommandLineW()));
  int count = 0;
  if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) SimRecordLine(g_record, L"arg", arguments[i]);
    LocalFree(arguments);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  SimRecordLine(g_record, L"show",
                (startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_wstring(startup.wShowWindow)
                                                         : std::wstring(L"default"));

  const int exitCode =
      static_cast<int>(GetPrivateProfileIntW(L"Installer", L"ExitCode", 0, ini.c_str()));
  const int windows =
      static_cast<int>(GetPrivateProfileIntW(L"Installer", L"ConfirmWindows", 0, ini.c_str()));
  if (windows > 0) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &ConfirmProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    for (int step = 1; step <= windows; ++step) ConfirmStep(instance, step);
  }
  SimRecordLine(g_record, L"end", std::to_wstring(exitCode));
  return exitCode;
}
