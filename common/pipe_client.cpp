#include "pipe_client.h"

#include "contract_security.h"
#include "trace_log.h"
#include "unique_handle.h"

namespace {

UniqueHandle OpenPipe() {
  const ULONGLONG deadline = GetTickCount64() + kPipeBusyWaitMs;
  for (;;) {
    HANDLE pipe =
        CreateFileW(kCommandPipeName, kPipeClientAccess, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return UniqueHandle(pipe);
    if (GetLastError() != ERROR_PIPE_BUSY) return UniqueHandle();
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return UniqueHandle();
    if (!WaitNamedPipeW(kCommandPipeName, static_cast<DWORD>(deadline - now))) {
      // The pipe vanished while busy (the broker is going away) or stayed busy too long.
      return UniqueHandle();
    }
  }
}

}  // namespace

int SendPipeMessage(const void* bytes, DWORD size, DWORD completionWaitMs) {
  UniqueHandle mutex = OpenClientMutex(kPipeClientMutexName);
  if (!mutex) {
    TraceLog(L"SendPipeCommand: no client mutex (%lu)", GetLastError());
    return 0;
  }
  DWORD waited = WaitForSingleObject(mutex.Get(), kClientMutexWaitMs);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    TraceLog(L"SendPipeCommand: pipe clients busy, gave up");
    return 0;
  }
  MutexLock hold(mutex.Get());

  UniqueHandle completion(CreateEventW(nullptr, FALSE, FALSE, kCompletionEventName));

  {
    UniqueHandle pipe = OpenPipe();
    if (!pipe) return 0;
    // Only now, with the pipe ours, has the command of an earlier client that gave up ended and
    // set its completion: cleared here, before this command is written, it cannot release us.
    if (completion) ResetEvent(completion.Get());
    DWORD written = 0;
    if (!WriteFile(pipe.Get(), bytes, size, &written, nullptr)) return 0;
  }
  SwitchToThread();

  if (!completion) return 0;
  if (WaitForSingleObject(completion.Get(), completionWaitMs) != WAIT_OBJECT_0) {
    TraceLog(L"SendPipeCommand: no completion within %lu ms", completionWaitMs);
    return 0;
  }
  return 1;
}

int SendPipeCommand(PipeCommand command) {
  const unsigned char message[4] = {
      static_cast<unsigned char>(command), static_cast<unsigned char>(command >> 8),
      static_cast<unsigned char>(command >> 16), static_cast<unsigned char>(command >> 24)};
  return SendPipeMessage(message, sizeof(message), kCompletionWaitMs);
}
