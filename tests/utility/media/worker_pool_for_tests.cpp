// The library's pool as the exports keep it, for tests that drive the renderer without them:
// started once with the processors' workers, so the stripes really run in parallel.
#include "library_worker_pool.h"
#include "worker_pool.h"

namespace qel::utility {

WorkerPool* LibraryWorkerPool() {
  static WorkerPool* pool = [] {
    static WorkerPool instance;
    instance.Start();
    return &instance;
  }();
  return pool;
}

}  // namespace qel::utility
