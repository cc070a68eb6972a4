// The utility library's pool of worker threads: a batch of up to Capacity() jobs runs at once, the
// calling thread taking the first job itself.
//
// Threading: Start, RunJobs and Stop are called by one thread at a time (the renderer's streaming
// thread dispatches, another thread may have started the pool); only one batch runs at a time.
// Each worker waits on a gate (an event any thread may open or close) between batches; the
// dispatcher waits for the workers of a batch by spinning, backing off to yields when a batch runs
// long. A worker whose thread cannot be started, or does not come up in time, is dropped: the pool
// runs with the others, or on the calling thread alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // Starts a worker's thread at entry(argument); returns false when no thread was started. The
  // default launcher uses std::thread; tests pass one that fails.
  using ThreadLauncher = bool (*)(std::thread* thread, void (*entry)(void*), void* argument,
                                  int index);

  explicit WorkerPool(ThreadLauncher launcher = nullptr,
                      std::chrono::milliseconds startTimeout = std::chrono::seconds(5));
  ~WorkerPool();  // stops the workers
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts `workers` threads (-1: processors - 1, none on a single processor). True when every
  // requested worker runs; false when some were dropped (the pool still works, with fewer). A
  // started pool is left as it is and reports true.
  bool Start(int workers = -1);
  // Workers + 1; 1 without workers (before Start, after Stop, on one processor).
  int Capacity() const;
  // Calls task(arguments[i]) once for every i < count, in batches of at most Capacity(), and
  // returns when all have returned. The first job of each batch runs on the calling thread.
  void RunJobs(void (*task)(void*), void* const* arguments, int count);
  // Ends every worker thread and waits for them; the pool is then empty (Capacity() 1) and may be
  // started again.
  void Stop();

  struct Gate;
  struct Worker;

 private:
  void RunBatch(void (*task)(void*), void* const* arguments, int n);

  std::vector<Gate*> m_gatesNow;
  std::vector<Gate*> m_gatesNext;
  std::vector<std::unique_ptr<Worker>> m_workers;
  int32_t m_processorCount = 0;
  std::vector<std::unique_ptr<Gate>> m_gateStore;
  ThreadLauncher m_launcher;
  std::chrono::milliseconds m_startTimeout;
  bool m_started = false;
};
