// What the broker holds for its whole life, taken in its static initialisation before anything
// else: the single-instance guard first, then the shared parameter block, the rescan count and
// the pipe clients' mutex, so that each exists, under the contract's access list, before any
// filter needs it.
#pragma once

#include "rescan_sequence.h"
#include "shared_param_block.h"
#include "unique_handle.h"

class BrokerObjects {
 public:
  enum class Guard {
    Taken,  // this is the one broker
    Held,   // another broker (or a program posing as one) holds the name: end at once
  };

  // Takes the guard; only when it is taken, opens or creates the other objects.
  BrokerObjects();
  BrokerObjects(const BrokerObjects&) = delete;
  BrokerObjects& operator=(const BrokerObjects&) = delete;

  Guard GuardState() const { return m_guardState; }
  SharedParamBlock& Block() { return m_block; }
  RescanSequence& RescanCount() { return m_rescanCount; }

 private:
  Guard m_guardState = Guard::Held;
  UniqueHandle m_guard;
  SharedParamBlock m_block;
  RescanSequence m_rescanCount;
  UniqueHandle m_clientMutex;
};

// The guard: created with the broker's own access list. Held when the name exists already, also
// when it exists under an access list that refuses this process.
BrokerObjects::Guard TakeBrokerInstanceGuard(UniqueHandle& guard);
// Creates the pipe clients' mutex with the contract's access list (or opens the existing one);
// a name that someone else made under another access list, or whose owner is not trusted, is
// traced. The clients' waits on it are bounded either way.
UniqueHandle HoldClientMutex();
