// Waiting until no other process has any of the named modules (the filter modules) loaded, with a
// message box that asks the user to close those programs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Repeats, until a pass finds no process: collect the names of the processes using any of the
// modules (sorted, each once), show them in a modal box captioned "Setup Warning!!!!!", then
// sleep 5 s. Cannot be cancelled. The calling process itself is never counted, so the batch
// runner's own modules never hold the wait.
void WaitUntilModulesUnloaded(const std::vector<std::wstring>& moduleNames, HWND owner);

// Executable names of the other processes that have a module whose lower-cased full path contains
// the (lower-cased) module name, in the order of the platform's process list. No limit on the
// number of processes.
std::vector<std::wstring> ListProcessesUsingModule(const std::wstring& moduleName);

// The process's executable name ("<unknown>" when it cannot be read) when it has the module,
// else empty; empty too when the process cannot be opened.
std::wstring ProcessNameIfModuleLoaded(DWORD processId, const std::wstring& moduleName);

// True when one of the process's modules (all of them, however many) has a lower-cased full path
// that contains the lower-cased module name. A process that cannot be opened has none.
bool ProcessHasModule(DWORD processId, const std::wstring& moduleName);

// The message text for one pass: the intro and then each name followed by "\n".
std::wstring ModuleWaitMessage(const std::vector<std::wstring>& processNames);

// Thread-local CBT hook: titles each window being activated "Setup Warning!!!!!" and allows every
// operation.
LRESULT CALLBACK CaptionHook(int code, WPARAM wParam, LPARAM lParam);
