// The broker's side of the command pipe: one instance, one command at a time.
#pragma once

#include <windows.h>

#include "broker_contract.h"

// Runs the commands the server accepts. The server itself handles the stop commands.
class PipeCommandHandler {
 public:
  virtual ~PipeCommandHandler() = default;
  // Called on the pipe thread for every known, non-stop command; returns when it has run.
  virtual void RunCommand(PipeCommand command) = 0;
};

struct PipeServerContext {
  HANDLE pipe;
  PipeCommandHandler* handler;
};

// Creates the pipe as its first instance; INVALID_HANDLE_VALUE when it cannot be created, also
// when another process already holds the name.
HANDLE CreateCommandPipe();

// Serves clients until a stop command from this process; returns 0 then. Returns 1 when the pipe
// can no longer connect any client.
DWORD RunPipeServer(HANDLE pipe, PipeCommandHandler& handler);

// Thread entry: the argument is a PipeServerContext that outlives the thread.
DWORD WINAPI PipeServerThread(LPVOID context);
