// The client side of the broker's command pipe.
#pragma once

#include <windows.h>

#include "broker_contract.h"

// How long a client waits, at most, for each step of its exchange.
inline constexpr DWORD kPipeBusyWaitMs = 20000;     // the pipe to become free, all attempts together
inline constexpr DWORD kCompletionWaitMs = 30000;   // the broker to run the command
inline constexpr DWORD kClientMutexWaitMs = 60000;  // an earlier client's whole exchange

// Sends one command and waits until the broker ran it: 1 when the command was written and its
// completion observed, 0 otherwise (no broker, busy past the wait, write failed, no completion).
int SendPipeCommand(PipeCommand command);

// The same exchange for a raw message of any length, with a chosen completion wait.
int SendPipeMessage(const void* bytes, DWORD size, DWORD completionWaitMs);
