// The broker's side of the command pipe: one instance, one command at a time.
#pragma once

#include <windows.h>

#include "broker_contract.h"

// How long the server waits, at most, for the message of a client that has connected: a client
// writes at once, so one that stays silent is disconnected and the next client is served.
inline constexpr DWORD kPipeReadTimeoutMs = 2000;

// Runs the commands the server accepts. The server itself handles the stop commands.
class PipeCommandHandler {
 public:
  virtual ~PipeCommandHandler() = default;
  // Called on the pipe thread for every known, non-stop command; returns when it has run.
  virtual void RunCommand(PipeCommand command) = 0;
  // Called on the pipe thread once the pipe can no longer connect any client, just before the
  // server returns 1: nothing serves the pipe from then on.
  virtual void OnServerCannotAccept() {}
};

struct PipeServerContext {
  HANDLE pipe;
  PipeCommandHandler* handler;
  HANDLE stopEvent;  // may be null
};

// True when some process holds the pipe's name (an instance exists, free or busy).
bool IsCommandPipeNameHeld();

// Creates the pipe as its first instance, for overlapped use; INVALID_HANDLE_VALUE when it cannot
// be created, also when another process already holds the name.
HANDLE CreateCommandPipe();

// Serves clients of a pipe made by CreateCommandPipe until a stop command from this process or
// until stopEvent (when given) is set; returns 0 then, after the command that was running. Returns
// 1 when the pipe can no longer connect any client.
DWORD RunPipeServer(HANDLE pipe, PipeCommandHandler& handler, HANDLE stopEvent = nullptr);

// Thread entry: the argument is a PipeServerContext that outlives the thread.
DWORD WINAPI PipeServerThread(LPVOID context);
