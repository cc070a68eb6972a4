// Starting helper programs (the registry editor, installers) without a window.
#pragma once

#include <windows.h>

#include <string>

// The shell verb for a program that needs administrator rights: "runas" from Vista on, the
// default verb (empty) before.
std::wstring ElevationVerb();

enum class RunResult {
  Ended,       // the process ended by itself (or the shell gave no process to wait for)
  TimedOut,    // the process outlived the wait and was ended with TerminateProcess
  NotStarted,  // the shell could not start the program; returned at once
};

// Starts the program through the shell with the verb and parameters, hidden, and waits until the
// process has ended, at most timeoutMs (INFINITE: without limit). A process still running then is
// ended, and the call returns once it is gone (or after a short grace wait). exitCode (when given)
// receives the process's exit code, 0 when there was no process to ask.
RunResult RunHiddenAndWait(const std::wstring& program, const std::wstring& parameters,
                           const std::wstring& verb, DWORD timeoutMs = INFINITE,
                           DWORD* exitCode = nullptr);
