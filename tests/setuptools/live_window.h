// Reading and answering another process's windows: its message boxes above all.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "unique_handle.h"

// A started program: its process handle and identifier.
struct StartedProgram {
  UniqueHandle process;
  DWORD processId = 0;
  DWORD error = 0;  // CreateProcess's error when the program did not start
  explicit operator bool() const { return process.Valid(); }
  // True when it ended within the time; the exit code then goes to *exitCode.
  bool WaitForExit(DWORD ms, DWORD* exitCode = nullptr) const;
};

// Starts the program with the argument text in the folder (none: the test's own), with extra
// "NAME=value" entries added to (or replacing those of) this process's environment.
StartedProgram StartProgram(const std::wstring& program, const std::wstring& arguments,
                            const std::wstring& folder = {},
                            const std::vector<std::wstring>& environment = {});

// The first visible top-level dialog (class #32770) of the process that appears within the time.
HWND WaitForDialogOf(DWORD processId, DWORD timeoutMs);

// Every visible top-level window of the process.
std::vector<HWND> VisibleWindowsOf(DWORD processId);

std::wstring WindowText(HWND window);

struct ChildControl {
  HWND window;
  int id;
  std::wstring className;
  std::wstring text;
  LONG_PTR style;
};
std::vector<ChildControl> ChildControls(HWND parent);

// The texts of the window's static controls that show text (not icons), in child order.
std::vector<std::wstring> StaticTexts(HWND window);
// The ids of the window's visible buttons.
std::vector<int> ButtonIds(HWND window);

// The screen colour at the centre of the window's first icon static.
COLORREF IconCentreColour(HWND window);

// Presses the button as a click would.
void PressButton(HWND window, int id);
