// What the broker holds for its whole life, taken in its static initialisation before anything
// else: the single-instance guard first, then the shared parameter block, the rescan count and
// the pipe clients' mutex, so that each exists, under the contract's access list, before any
// filter needs it.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "broker_contract.h"
#include "rescan_sequence.h"
#include "shared_param_block.h"
#include "unique_handle.h"

class BrokerObjects {
 public:
  enum class Guard {
    Taken,    // this is the one broker
    Held,     // another broker holds the guard: end at once
    NotOurs,  // a program that is not a broker holds the name: run on, the command pipe's first
              // instance tells two brokers apart
  };

  // Takes the guard; unless another broker holds it, opens or creates the other objects.
  BrokerObjects();
  BrokerObjects(const BrokerObjects&) = delete;
  BrokerObjects& operator=(const BrokerObjects&) = delete;

  Guard GuardState() const { return m_guardState; }
  bool MayRun() const { return m_guardState != Guard::Held; }
  SharedParamBlock& Block() { return m_block; }
  RescanSequence& RescanCount() { return m_rescanCount; }

 private:
  Guard m_guardState = Guard::Held;
  UniqueHandle m_guard;
  SharedParamBlock m_block;
  RescanSequence m_rescanCount;
  UniqueHandle m_clientMutex;
};

// Reads the owner of a kernel object; false when it cannot be read.
using ObjectOwnerReader = std::function<bool(HANDLE object, std::vector<BYTE>& owner)>;
bool ReadObjectOwner(HANDLE object, std::vector<BYTE>& owner);

// The guard: a mutex owned by the Administrators group, which no program without elevation can
// make. Taken when this call created it. A name that exists already is judged by its owner:
// Held when the Administrators or SYSTEM own it (only an elevated program can make that);
// NotOurs when anyone else owns it, its owner cannot be read (a broker's guard lets every
// elevated program read it) or it is no mutex at all.
BrokerObjects::Guard TakeBrokerInstanceGuard(UniqueHandle& guard,
                                             const wchar_t* name = kBrokerInstanceName,
                                             const ObjectOwnerReader& readOwner = ReadObjectOwner);
// Creates the pipe clients' mutex with the contract's access list (or opens the existing one);
// a name that someone else made under another access list, or whose owner is not trusted, is
// traced. The clients' waits on it are bounded either way.
UniqueHandle HoldClientMutex();
