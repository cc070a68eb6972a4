/*
 * Records which process and pin object hold each simulated pin in the shared camera state, and
 * judges whether a recorded holder still runs. A holder is identified by its process id, its
 * process creation time and a caller-chosen token. SimClaimPin and SimReleasePin compare all three
 * with the caller, and SimHolderAlive decides whether a stale record may be overwritten.
 * SimHolderText turns a record into the text simcamctl prints.
 */
#include "sim_pin_hold.h"

#include "unique_handle.h"

#include <cwchar>
#include <vector>

namespace qel::sim {

namespace {

// The creation time packed into one 64-bit FILETIME value; 0 when the times cannot be read.
uint64_t StartTimeOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::wstring OwnProgramName() {
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  const std::wstring text(path.data(), length);
  // With no separator in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
  // text is kept.
  return text.substr(text.find_last_of(L"\\/") + 1);
}

}  // namespace

bool SimHolderAlive(const SimPinHolder& h) {
  if (h.pid == 0) return false;
  // The calling process is not opened; its own start time tells this run's record from one left by
  // an earlier process with the same id.
  if (h.pid == GetCurrentProcessId()) return StartTimeOf(GetCurrentProcess()) == h.processStart;
  // A process that has ended can still be opened while a handle to it is open somewhere, and its
  // exit code may be any value: its handle's state tells.
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, h.pid));
  bool canWait = process.Valid();
  // Without SYNCHRONIZE the process cannot be waited on, so its exit code is the fallback test.
  if (!canWait) process.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, h.pid));
  // A process that exists but refuses access counts as alive; any other open failure, such as no
  // process with that id, counts as ended.
  if (!process.Valid()) return GetLastError() == ERROR_ACCESS_DENIED;
  if (canWait) {
    // A zero timeout only tests whether the process object is signalled, that is, whether it has
    // exited.
    if (WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0) return false;
  } else {
    DWORD code = 0;
    if (GetExitCodeProcess(process.Get(), &code) && code != STILL_ACTIVE) return false;
  }
  // A running process with the same id but another creation time got the id after the holder
  // ended.
  return StartTimeOf(process.Get()) == h.processStart;
}

HRESULT SimClaimPin(SimCameraState* s, int pin, uint64_t token) {
  if (pin < 0 || pin >= kSimPinCount) return E_INVALIDARG;
  SimPinHolder& h = s->pinHolders[pin];
  const DWORD self = GetCurrentProcessId();
  const uint64_t start = StartTimeOf(GetCurrentProcess());
  // Claiming again with the same token from the same process run succeeds without touching the
  // record.
  if (h.pid == self && h.processStart == start && h.token == token) return S_OK;
  if (SimHolderAlive(h)) return kSimPinTaken;
  // Clearing first zero-fills program, so copying at most size - 1 characters always leaves a
  // terminator.
  h = SimPinHolder{};
  h.pid = self;
  h.processStart = start;
  h.token = token;
  const std::wstring name = OwnProgramName();
  std::wcsncpy(h.program, name.c_str(), sizeof(h.program) / sizeof(h.program[0]) - 1);
  return S_OK;
}

void SimReleasePin(SimCameraState* s, int pin, uint64_t token) {
  if (pin < 0 || pin >= kSimPinCount) return;
  SimPinHolder& h = s->pinHolders[pin];
  // Only the exact holder releases; a stale or foreign token leaves the record as it is.
  if (h.pid == GetCurrentProcessId() && h.token == token &&
      h.processStart == StartTimeOf(GetCurrentProcess()))
    h = SimPinHolder{};
}

std::wstring SimHolderText(const SimPinHolder& h) {
  if (!SimHolderAlive(h)) return L"free";
  wchar_t program[65] = {};
  // Copying at most 64 characters into a zeroed 65-element buffer keeps the text terminated
  // whatever h.program holds.
  std::wcsncpy(program, h.program, 64);
  return L"pid " + std::to_wstring(h.pid) + L" " + program;
}

}  // namespace qel::sim
