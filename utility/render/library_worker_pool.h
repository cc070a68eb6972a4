// The library's one worker pool, which the creating exports start and QEL_DestoryDeviceObject
// ends; the renderer runs its stripe conversions on it. Defined with the exports' state; null
// while there is none, and the frame is then converted on the streaming thread alone.
#pragma once

class WorkerPool;

namespace qel::utility {

WorkerPool* LibraryWorkerPool();

}  // namespace qel::utility
