// Starting the installer package elevated and waiting for its end.
#pragma once

#include <windows.h>

#include <string>

// Starts the program through the shell ("runas" from Vista on), shown normally or hidden, waits
// until it ends and returns its exit code; -1 when it could not be started or waited for.
int RunAndWait(bool show, const std::wstring& program, const std::wstring& parameters);

// The same, and while a shown installer has a top-level window, presses its OK and Yes buttons
// every 200 ms, so an uninstall needs no one at the screen.
int RunAndWaitAutoConfirm(bool show, const std::wstring& program, const std::wstring& parameters);

// EnumWindows callback: lParam points to a WindowSearch; stops at the first top-level window of
// the process.
struct WindowSearch {
  DWORD processId;
  HWND found;
};
BOOL CALLBACK FindWindowOfProcess(HWND window, LPARAM lParam);

// Thread procedure; the parameter is an AutoConfirmTarget that the thread takes over.
struct AutoConfirmTarget {
  DWORD processId;
  HANDLE process;  // owned by the thread: it stops once the process has ended
};
DWORD WINAPI AutoConfirm(LPVOID parameter);
