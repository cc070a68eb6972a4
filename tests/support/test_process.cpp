/*
 * Starts and watches test processes and handles test files. StartTestProcess wraps CreateProcessW
 * with retries, and StartHelper and RunningProgram both go through it. RunningProgram connects the
 * child's stdout, and stderr when asked, to a pipe that a background thread drains into a string.
 * Output shows that string only after Wait, Kill or the destructor has joined the thread.
 * RunProgramAt starts a program, waits up to a timeout, kills it otherwise and returns its output.
 * TempFolder creates a uniquely named folder under the temp path and removes it with all its
 * contents.
 */
#include "test_process.h"

#include <cstdio>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

std::wstring ExecutableFolder() {
  wchar_t path[MAX_PATH];
  // The path is limited to MAX_PATH. The trailing backslash is kept: "C:\t\a.exe" gives "C:\t\".
  // With no backslash, npos + 1 wraps to 0 and the result is empty.
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\') + 1);
}

bool ChildProcess::Wait(DWORD ms) const {
  return WaitForSingleObject(m_process.Get(), ms) == WAIT_OBJECT_0;
}

DWORD ChildProcess::ExitCode() const {
  DWORD code = 0;
  // code stays 0 when the call fails, and reads STILL_ACTIVE while the process runs.
  GetExitCodeProcess(m_process.Get(), &code);
  return code;
}

void ChildProcess::Kill() const {
  // Does nothing for an empty ChildProcess, as StartHelper returns when the start fails.
  if (m_process.Valid()) TerminateProcess(m_process.Get(), 99);
}

BOOL StartTestProcess(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles,
                      DWORD flags, const wchar_t* folder, STARTUPINFOW* startup,
                      PROCESS_INFORMATION* info, void* environment) {
  constexpr int kTries = 3;
  // Only ERROR_INTERNAL_ERROR is retried: up to three attempts, 200 ms apart. Any other error
  // returns at once.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles, flags,
                       environment, folder, startup, info))
      return TRUE;
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kTries) {
      // The caller reads the failure through GetLastError, set here again to the value read above.
      SetLastError(error);
      return FALSE;
    }
    std::fprintf(stderr, "a process did not come up (error %lu); starting it again\n", error);
    Sleep(200);
  }
}

ChildProcess StartHelper(const std::wstring& program, const std::wstring& arguments) {
  std::wstring exe = ExecutableFolder() + program;
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  // CreateProcessW may write into its command line, so a writable, null-terminated copy is passed.
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!StartTestProcess(exe.c_str(), buffer.data(), FALSE, 0, nullptr, &si, &pi)) {
    return ChildProcess();
  }
  // Only the process handle is kept; the thread handle is closed at once.
  CloseHandle(pi.hThread);
  return ChildProcess(pi.hProcess);
}

namespace {

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  // folder must end in a backslash, as both callers ensure, since the pattern is folder followed
  // by "*".
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Depth first: a subfolder is emptied by the recursive call before its own
        // RemoveDirectoryW.
        RemoveTree(folder + name + L"\\");
      } else {
        // The read-only attribute is cleared because DeleteFileW does not remove read-only files.
        SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((folder + name).c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // Failures are ignored, so a folder that still holds something is left behind.
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The static counter is shared by every TempFolder and stepped atomically, and the process id
  // keeps test processes apart: for example qeltest_1234_1\.
  static LONG counter = 0;
  for (;;) {
    std::wstring candidate = std::wstring(temp) + L"qeltest_" + std::to_wstring(GetCurrentProcessId()) +
                             L"_" + std::to_wstring(InterlockedIncrement(&counter)) + L"\\";
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      m_path = candidate;
      return;
    }
    // Any error other than an existing name leaves m_path empty, and the destructor then removes
    // nothing.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

TempFolder::~TempFolder() {
  if (!m_path.empty()) RemoveTree(m_path);
}

std::string ReadWholeFile(const std::wstring& path) {
  // FILE_SHARE_WRITE lets this read a file that another process still has open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // A missing or unopenable file reads as an empty string, the same as an empty file.
  if (file == INVALID_HANDLE_VALUE) return {};
  UniqueHandle owner(file);
  std::string text;
  char chunk[4096];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) text.append(chunk, read);
  return text;
}

// Held through a unique_ptr, so its address stays fixed for the reader thread, which keeps a raw
// pointer to it.
struct RunningProgram::Pipe {
  UniqueHandle read;
  std::string out;
  std::thread reader;
  bool done = false;
  // Joins at most once. done then marks out as complete, and Output only returns it after that.
  void Finish() {
    if (!done && reader.joinable()) reader.join();
    done = true;
  }
};

RunningProgram::RunningProgram(const std::wstring& path, const std::wstring& args, bool withStderr)
    : m_pipe(std::make_unique<Pipe>()) {
  // The handles are inheritable so the child gets the write end; the read end is made
  // non-inheritable just below.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // On failure no process starts and Started stays false.
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return;
  m_pipe->read.Reset(readEnd);
  UniqueHandle write(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write.Get();
  // Without withStderr the child's stderr is this process's own.
  si.hStdError = withStderr ? write.Get() : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"\"" + path + L"\" " + args;
  BOOL ok = StartTestProcess(nullptr, &cmd[0], TRUE, 0, nullptr, &si, &pi);
  const DWORD startError = ok ? ERROR_SUCCESS : GetLastError();
  // The parent's copy of the write end is closed right after the start. Otherwise the reader's
  // ReadFile would never see the pipe end after the child exits.
  write.Reset();
  if (!ok) {
    // Said here, as the caller's exit code (still active) cannot tell a start from a hang.
    std::fprintf(stderr, "%ls did not start (error %lu)\n", path.c_str(), startError);
    return;
  }
  m_process.Reset(pi.hProcess);
  CloseHandle(pi.hThread);
  m_pid = pi.dwProcessId;
  // The output is read beside the program, so one that hangs cannot hold the test.
  Pipe* p = m_pipe.get();
  // The loop ends when ReadFile fails, at a broken pipe once every write end is closed, or reads
  // zero bytes.
  p->reader = std::thread([p] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(p->read.Get(), buf, sizeof(buf), &n, nullptr) && n) p->out.append(buf, n);
  });
}

RunningProgram::~RunningProgram() {
  // A program still running is killed before the reader is joined, so the destructor does not wait
  // on it for output.
  if (Started() && !Wait(0)) Kill();
  // With no process the reader was never started, and Finish only sets done.
  m_pipe->Finish();
}

bool RunningProgram::Started() const { return m_process.Valid(); }

bool RunningProgram::Wait(DWORD ms) {
  if (!Started()) return true;
  // On timeout the reader keeps running, and Output stays empty.
  if (WaitForSingleObject(m_process.Get(), ms) != WAIT_OBJECT_0) return false;
  m_pipe->Finish();
  return true;
}

void RunningProgram::Kill() {
  if (!Started()) return;
  m_killed = true;
  // Waits up to 10 s for the process to end, then joins the reader. ExitCode reports STILL_ACTIVE
  // for a killed program through m_killed.
  TerminateProcess(m_process.Get(), STILL_ACTIVE);
  WaitForSingleObject(m_process.Get(), 10000);
  m_pipe->Finish();
}

DWORD RunningProgram::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  // STILL_ACTIVE is returned for a program that never started, was killed or is still running.
  if (Started() && !m_killed) GetExitCodeProcess(m_process.Get(), &code);
  return code;
}

// Empty until the reader thread was joined, so out is never read while that thread appends to it.
std::string RunningProgram::Output() { return m_pipe->done ? m_pipe->out : std::string(); }

std::string RunProgramAt(const std::wstring& path, const std::wstring& args, DWORD* exitCode,
                         DWORD timeoutMs, bool withStderr) {
  RunningProgram program(path, args, withStderr);
  *exitCode = STILL_ACTIVE;
  if (!program.Started()) return {};
  if (program.Wait(timeoutMs))
    *exitCode = program.ExitCode();
  else
    program.Kill();
  // After Kill this holds what was read before the process ended.
  return program.Output();
}
