// Starting the test helper programs that live beside the test executables.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "unique_handle.h"

// The folder of the running executable, with a trailing backslash.
std::wstring ExecutableFolder();

// CreateProcessW, tried again a few times when it fails with ERROR_INTERNAL_ERROR: under load
// Wine now and then cannot bring a new process up and says only that; Windows does not fail so.
BOOL StartTestProcess(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles,
                      DWORD flags, const wchar_t* folder, STARTUPINFOW* startup,
                      PROCESS_INFORMATION* info, void* environment = nullptr);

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

// A program started with its standard output (and its standard error, when withStderr) collected
// beside it, for a test that works while the program runs. A program still running when the
// object goes is ended.
class RunningProgram {
 public:
  RunningProgram(const std::wstring& path, const std::wstring& args, bool withStderr = true);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  bool Started() const;
  DWORD Pid() const { return m_pid; }
  // True when the program ended within the time; its output is then complete.
  bool Wait(DWORD ms);
  // Ends it at once (as a crash would) and waits until it has gone.
  void Kill();
  // The exit code, or STILL_ACTIVE while it runs (and after a Kill).
  DWORD ExitCode() const;
  // What it wrote; complete once Wait returned true or Kill returned.
  std::string Output();

 private:
  struct Pipe;
  std::unique_ptr<Pipe> m_pipe;
  UniqueHandle m_process;
  DWORD m_pid = 0;
  bool m_killed = false;
};

// Runs a program with the arguments and returns its standard output (and its standard error, when
// withStderr). A program still running after timeoutMs is ended, and *exitCode is then STILL_ACTIVE.
std::string RunProgramAt(const std::wstring& path, const std::wstring& args, DWORD* exitCode,
                         DWORD timeoutMs = 60000, bool withStderr = true);
