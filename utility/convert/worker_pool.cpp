// Workers wait batch after batch alternately on their two gates; the pool always holds closed the
// gate each worker meets next, and opens it to release the worker into a batch.
#include "worker_pool.h"

#include <emmintrin.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

enum State : int32_t {
  kStarted = 0,
  kIdle = 1,
  kBusy = 2,
  kExitRequested = 3,
  kEnded = 4,
  // Given up by Start before the thread came up; the thread leaves at once if it ever runs.
  kAbandoned = 5,
};

// Waits until done() with a processor pause, yielding the processor once the wait runs long so
// that a descheduled peer gets to run. Gives up at `deadline` when one is given.
template <typename Done>
bool SpinUntil(Done done, const std::chrono::steady_clock::time_point* deadline = nullptr) {
  for (uint32_t spins = 0; !done(); ++spins) {
    if (spins < 4096) {
      _mm_pause();
      continue;
    }
    if (deadline != nullptr && std::chrono::steady_clock::now() >= *deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

bool LaunchStdThread(std::thread* thread, void (*entry)(void*), void* argument, int) {
  try {
    *thread = std::thread(entry, argument);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

// A binary semaphore that any thread may open or close; passing it does not take it.
struct WorkerPool::Gate {
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return open; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
};

struct WorkerPool::Worker {
  std::thread thread;
  std::atomic<int32_t> state{kExitRequested};
  void (*task)(void*) = nullptr;
  void* argument = nullptr;
  Gate* gateNow = nullptr;
  Gate* gateNext = nullptr;

  static void Loop(void* record) {
    Worker& w = *static_cast<Worker*>(record);
    int32_t expected = kExitRequested;
    if (!w.state.compare_exchange_strong(expected, kStarted, std::memory_order_acq_rel)) {
      w.state.store(kEnded, std::memory_order_release);
      return;
    }
    for (;;) {
      w.gateNow->Pass();
      if (w.state.load(std::memory_order_acquire) == kExitRequested) break;
      w.state.store(kBusy, std::memory_order_relaxed);
      if (w.task != nullptr) w.task(w.argument);
      w.task = nullptr;
      std::swap(w.gateNow, w.gateNext);
      // Release: the task's results are visible to whoever reads the idle state.
      w.state.store(kIdle, std::memory_order_release);
    }
    w.state.store(kEnded, std::memory_order_release);
  }
};

WorkerPool::WorkerPool(ThreadLauncher launcher, std::chrono::milliseconds startTimeout)
    : m_launcher(launcher != nullptr ? launcher : LaunchStdThread), m_startTimeout(startTimeout) {}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Start(int workers) {
  if (m_started) return true;
  m_started = true;
  const unsigned processors = std::thread::hardware_concurrency();
  m_processorCount = processors == 0 ? 1 : static_cast<int32_t>(processors);
  const int wanted = workers < 0 ? m_processorCount - 1 : workers;

  bool all = true;
  for (int i = 0; i < wanted; ++i) {
    auto worker = std::make_unique<Worker>();
    auto now = std::make_unique<Gate>();
    auto next = std::make_unique<Gate>();
    worker->gateNow = now.get();
    worker->gateNext = next.get();
    if (!m_launcher(&worker->thread, &Worker::Loop, worker.get(), i)) {
      all = false;
      continue;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_startTimeout;
    const bool up = SpinUntil(
        [&] { return worker->state.load(std::memory_order_acquire) == kStarted; }, &deadline);
    int32_t expected = kExitRequested;
    if (!up && worker->state.compare_exchange_strong(expected, kAbandoned)) {
      // Never came up: if the thread runs at all it sees the abandon and ends at once.
      if (worker->thread.joinable()) worker->thread.join();
      all = false;
      continue;
    }
    if (!up) {
      // It came up just as the wait gave up.
      SpinUntil([&] { return worker->state.load(std::memory_order_acquire) == kStarted; });
    }
    worker->state.store(kIdle, std::memory_order_release);
    m_gatesNow.push_back(now.get());
    m_gatesNext.push_back(next.get());
    m_gateStore.push_back(std::move(now));
    m_gateStore.push_back(std::move(next));
    m_workers.push_back(std::move(worker));
  }
  return all;
}

int WorkerPool::Capacity() const { return static_cast<int>(m_workers.size()) + 1; }

void WorkerPool::RunJobs(void (*task)(void*), void* const* arguments, int count) {
  if (task == nullptr || arguments == nullptr) return;
  const int capacity = Capacity();
  while (count > 0) {
    const int n = std::min(count, capacity);
    RunBatch(task, arguments, n);
    arguments += n;
    count -= n;
  }
}

void WorkerPool::RunBatch(void (*task)(void*), void* const* arguments, int n) {
  if (n == 1) {
    task(arguments[0]);
    return;
  }
  const size_t workers = m_workers.size();
  for (size_t i = 0; i < workers; ++i) {
    Worker& w = *m_workers[i];
    const bool hasJob = i + 1 < static_cast<size_t>(n);
    w.task = hasJob ? task : nullptr;
    w.argument = hasJob ? arguments[i + 1] : nullptr;
    w.state.store(kBusy, std::memory_order_release);
  }
  for (Gate* gate : m_gatesNow) gate->Open();
  task(arguments[0]);
  for (const auto& w : m_workers) {
    SpinUntil([&] { return w->state.load(std::memory_order_acquire) == kIdle; });
  }
  std::swap(m_gatesNow, m_gatesNext);
  for (Gate* gate : m_gatesNext) gate->Close();
}

void WorkerPool::Stop() {
  for (const auto& w : m_workers) {
    SpinUntil([&] { return w->state.load(std::memory_order_acquire) == kIdle; });
    w->state.store(kExitRequested, std::memory_order_release);
  }
  for (Gate* gate : m_gatesNow) gate->Open();
  for (Gate* gate : m_gatesNext) gate->Open();
  for (const auto& w : m_workers) {
    if (w->thread.joinable()) w->thread.join();
  }
  m_workers.clear();
  m_gatesNow.clear();
  m_gatesNext.clear();
  m_gateStore.clear();
  m_started = false;
}
