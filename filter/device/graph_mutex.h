// The lock of the private graph. Recursive within one thread, and waited for with a bound by an
// application's thread (a disconnection, Run, Stop), since a re-bind or another object's graph
// operation may hold it for long. Work that such a thread must not leave undone is handed to the
// thread holding the lock, which does it before it lets the lock go: nothing handed over is lost,
// and the hand-over and the release never miss each other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tandro {

class GraphMutex {
 public:
  GraphMutex() = default;
  GraphMutex(const GraphMutex&) = delete;
  GraphMutex& operator=(const GraphMutex&) = delete;

  // Lockable and TimedLockable, so std::lock_guard and std::unique_lock take it.
  void lock();
  bool try_lock() { return try_lock_for(std::chrono::milliseconds(0)); }
  bool try_lock_for(std::chrono::milliseconds wait);
  // The outermost release first does the work handed over while the lock was held (still under
  // the lock, which that work may take again), then lets the lock go.
  void unlock();

  // Does `work` under the lock: here, when the lock is this thread's or becomes free within
  // `wait`; otherwise it is handed to the thread that holds the lock. True when done here.
  bool DoOrHandOver(std::chrono::milliseconds wait, std::function<void()> work);

 private:
  // Under mutex_: takes the lock within `wait`.
  bool Acquire(std::unique_lock<std::mutex>& held, std::chrono::milliseconds wait);

  std::mutex mutex_;
  std::condition_variable freed_;
  // Guarded by mutex_.
  std::thread::id owner_;  // none while free
  int depth_ = 0;
  std::vector<std::function<void()>> handedOver_;
};

}  // namespace tandro
