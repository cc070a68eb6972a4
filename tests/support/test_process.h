// Starting the test helper programs that live beside the test executables.
#pragma once

#include <windows.h>

#include <string>

#include "unique_handle.h"

// The folder of the running executable, with a trailing backslash.
std::wstring ExecutableFolder();

class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(HANDLE process) : m_process(process) {}
  bool Started() const { return m_process.Valid(); }
  // True when the process ended within the time.
  bool Wait(DWORD ms) const;
  // The exit code, or STILL_ACTIVE while it runs.
  DWORD ExitCode() const;
  void Kill() const;
  HANDLE Handle() const { return m_process.Get(); }

 private:
  UniqueHandle m_process;
};

// Starts <folder of this executable>\<program> with the given argument text.
ChildProcess StartHelper(const std::wstring& program, const std::wstring& arguments);

// A folder of its own under the temporary folder, removed with its files at scope exit.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // With a trailing backslash.
  const std::wstring& Path() const { return m_path; }

 private:
  std::wstring m_path;
};

std::string ReadWholeFile(const std::wstring& path);

// Runs a program with the arguments and returns its standard output (and its standard error, when
// withStderr). A program still running after timeoutMs is ended, and *exitCode is then STILL_ACTIVE.
std::string RunProgramAt(const std::wstring& path, const std::wstring& args, DWORD* exitCode,
                         DWORD timeoutMs = 60000, bool withStderr = true);
