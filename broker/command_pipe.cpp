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

HANDLE CreateCommandPipe() {
  // FILE_FLAG_FIRST_PIPE_INSTANCE refuses a held name on Windows; Wine ignores the flag, so an
  // existing instance is also looked for first.
  if (WaitNamedPipeW(kCommandPipeName, 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
    TraceLog(L"PipeServer: the pipe name is already held");
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  ContractSecurity security(ContractSecurity::Object::CommandPipe);
  if (!security.Valid()) return INVALID_HANDLE_VALUE;
  return CreateNamedPipeW(kCommandPipeName, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                          PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0,
                          security.Attributes());
}

DWORD RunPipeServer(HANDLE pipe, PipeCommandHandler& handler) {
  bool running = true;
  int failures = 0;
  while (running) {
    if (!ConnectNamedPipe(pipe, nullptr)) {
      DWORD error = GetLastError();
      // ERROR_NO_DATA: a client connected, wrote and closed before this wait; its message is
      // still in the pipe and is served like any other.
      if (error != ERROR_PIPE_CONNECTED && error != ERROR_NO_DATA) {
        DisconnectNamedPipe(pipe);
        if (++failures >= kMaxConnectFailures) {
          TraceLog(L"PipeServer: connect keeps failing (%lu), server ends", error);
          return 1;
        }
        Sleep(std::min<DWORD>(kMaxConnectBackoffMs, 5u * failures));
        continue;
      }
    }
    failures = 0;

    unsigned char message[4] = {};
    DWORD read = 0;
    if (!ReadFile(pipe, message, sizeof(message), &read, nullptr)) {
      EndConnection(pipe);
      continue;
    }
    const PipeCommand command = static_cast<PipeCommand>(message[0]) |
                                static_cast<PipeCommand>(message[1]) << 8 |
                                static_cast<PipeCommand>(message[2]) << 16 |
                                static_cast<PipeCommand>(message[3]) << 24;

    if (IsStopCommand(command)) {
      if (!ClientIsThisProcess(pipe)) {
        TraceLog(L"PipeServer: stop from another process refused");
        EndConnection(pipe);
        continue;
      }
      DisconnectNamedPipe(pipe);
      running = false;
    } else if (IsKnownPipeCommand(command)) {
      handler.RunCommand(command);
    } else {
      EndConnection(pipe);
      continue;
    }
    SignalCompletion();
    EndConnection(pipe);
  }
  return 0;
}

DWORD WINAPI PipeServerThread(LPVOID context) {
  auto* server = static_cast<PipeServerContext*>(context);
  return RunPipeServer(server->pipe, *server->handler);
}
