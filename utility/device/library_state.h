// The library's process-wide state and the guards every device export applies first.
#pragma once

#include <cstdint>

#include "device_pool.h"

namespace qel::utility {

extern QuorvelAPool* g_pQuorvelAPool;

// Device 0: the pool, slot 0 and the count, in this order, each failure traced. Null on failure.
QuorvelADevice* GuardDevice0();
// The slot of index (outside 0..15 counts as empty), traced like the device-0 guard.
QuorvelADevice* GuardDeviceByIdx(int32_t index);

// Starts COM apartment-threaded on the calling thread unless the library already did; only a
// start that succeeded is counted.
void StartLibraryCom();
// Ends the library's COM start, on the thread that made it (elsewhere it stays for that thread).
void EndLibraryCom();

}  // namespace qel::utility
