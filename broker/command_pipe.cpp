#include "command_pipe.h"

#include <algorithm>
#include <cstring>

#include "contract_security.h"
#include "trace_log.h"
#include "unique_handle.h"

namespace {

constexpr DWORD kPipeBufferBytes = 4;
// A pipe that fails this many connects in a row is given up instead of retried forever.
constexpr int kMaxConnectFailures = 50;
constexpr DWORD kMaxConnectBackoffMs = 200;

void SignalCompletion() {
  // Setting is all the broker does with a client's event; a client may grant no more than that.
  UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, kCompletionEventName));
  if (event) SetEvent(event.Get());
}

bool ClientIsThisProcess(HANDLE pipe) {
  ULONG pid = 0;
  return GetNamedPipeClientProcessId(pipe, &pid) && pid == GetCurrentProcessId();
}

void EndConnection(HANDLE pipe) {
  DisconnectNamedPipe(pipe);
  SwitchToThread();
}

}  // namespace

bool IsCommandPipeNameHeld() {
  return WaitNamedPipeW(kCommandPipeName, 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

HANDLE CreateCommandPipe() {
  // FILE_FLAG_FIRST_PIPE_INSTANCE refuses a held name on Windows; Wine ignores the flag, so an
  // existing instance is also looked for first.
  if (IsCommandPipeNameHeld()) {
    TraceLog(L"PipeServer: the pipe name is already held");
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  ContractSecurity security(ContractSecurity::Object::CommandPipe);
  if (!security.Valid()) return INVALID_HANDLE_VALUE;
  return CreateNamedPipeW(
      kCommandPipeName, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
      kPipeBufferBytes, kPipeBufferBytes, 0, security.Attributes());
}

namespace {

enum class Wait { Done, TimedOut, Stopped };

// Waits for an overlapped operation that is pending: until it completes, the time runs out or
// stop is set; an operation that does not complete is cancelled and waited for, so ov may be
// reused. Done leaves the operation's own result to GetOverlappedResult.
Wait WaitForPending(HANDLE pipe, OVERLAPPED& ov, HANDLE stop, DWORD timeoutMs) {
  const HANDLE events[2] = {ov.hEvent, stop};
  const DWORD count = stop ? 2 : 1;
  const DWORD waited = WaitForMultipleObjects(count, events, FALSE, timeoutMs);
  if (waited == WAIT_OBJECT_0) return Wait::Done;
  CancelIoEx(pipe, &ov);
  DWORD ignored = 0;
  GetOverlappedResult(pipe, &ov, &ignored, TRUE);
  return waited == WAIT_OBJECT_0 + 1 ? Wait::Stopped : Wait::TimedOut;
}

enum class Connect { Connected, Stopped, Failed };

Connect WaitForClient(HANDLE pipe, HANDLE ioEvent, HANDLE stop, DWORD& error) {
  OVERLAPPED ov{};
  ov.hEvent = ioEvent;
  ResetEvent(ioEvent);
  error = ERROR_SUCCESS;
  if (!ConnectNamedPipe(pipe, &ov)) {
    error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      if (WaitForPending(pipe, ov, stop, INFINITE) != Wait::Done) return Connect::Stopped;
      DWORD ignored = 0;
      error = GetOverlappedResult(pipe, &ov, &ignored, FALSE) ? ERROR_SUCCESS : GetLastError();
    }
  }
  // ERROR_PIPE_CONNECTED: a client connected before this wait. ERROR_NO_DATA: it also wrote and
  // closed already; its message is still in the pipe and is served like any other.
  if (error == ERROR_SUCCESS || error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA)
    return Connect::Connected;
  return Connect::Failed;
}

enum class Read { Message, Failed, Silent };

// One message of at most 4 bytes; a longer one fails (ERROR_MORE_DATA), as does a closed client.
Read ReadMessage(HANDLE pipe, HANDLE ioEvent, unsigned char (&message)[4]) {
  OVERLAPPED ov{};
  ov.hEvent = ioEvent;
  ResetEvent(ioEvent);
  DWORD read = 0;
  if (!ReadFile(pipe, message, sizeof(message), nullptr, &ov)) {
    if (GetLastError() != ERROR_IO_PENDING) return Read::Failed;
    if (WaitForPending(pipe, ov, nullptr, kPipeReadTimeoutMs) != Wait::Done) return Read::Silent;
  }
  return GetOverlappedResult(pipe, &ov, &read, FALSE) ? Read::Message : Read::Failed;
}

bool IsSet(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

}  // namespace

DWORD RunPipeServer(HANDLE pipe, PipeCommandHandler& handler, HANDLE stopEvent) {
  UniqueHandle ioEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ioEvent) {
    TraceLog(L"PipeServer: no event for the pipe's waits (%lu), server ends", GetLastError());
    handler.OnServerCannotAccept();
    return 1;
  }
  int failures = 0;
  while (!IsSet(stopEvent)) {
    DWORD error = ERROR_SUCCESS;
    const Connect connect = WaitForClient(pipe, ioEvent.Get(), stopEvent, error);
    if (connect == Connect::Stopped) break;
    if (connect == Connect::Failed) {
      DisconnectNamedPipe(pipe);
      if (++failures >= kMaxConnectFailures) {
        TraceLog(L"PipeServer: connect keeps failing (%lu), server ends", error);
        handler.OnServerCannotAccept();
        return 1;
      }
      Sleep(std::min<DWORD>(kMaxConnectBackoffMs, 5u * failures));
      continue;
    }
    failures = 0;

    unsigned char message[4] = {};
    const Read read = ReadMessage(pipe, ioEvent.Get(), message);
    if (read == Read::Silent)
      TraceLog(L"PipeServer: a client wrote nothing within %lu ms and is disconnected",
               kPipeReadTimeoutMs);
    if (read != Read::Message) {
      EndConnection(pipe);
      continue;
    }
    const PipeCommand command =
        static_cast<PipeCommand>(message[0]) | static_cast<PipeCommand>(message[1]) << 8 |
        static_cast<PipeCommand>(message[2]) << 16 | static_cast<PipeCommand>(message[3]) << 24;

    bool stop = false;
    if (IsStopCommand(command)) {
      if (!ClientIsThisProcess(pipe)) {
        TraceLog(L"PipeServer: stop from another process refused");
        EndConnection(pipe);
        continue;
      }
      DisconnectNamedPipe(pipe);
      stop = true;
    } else if (IsKnownPipeCommand(command)) {
      handler.RunCommand(command);
    } else {
      EndConnection(pipe);
      continue;
    }
    SignalCompletion();
    EndConnection(pipe);
    if (stop) break;
  }
  return 0;
}

DWORD WINAPI PipeServerThread(LPVOID context) {
  auto* server = static_cast<PipeServerContext*>(context);
  return RunPipeServer(server->pipe, *server->handler, server->stopEvent);
}
