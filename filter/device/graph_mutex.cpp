#include "graph_mutex.h"

#include <utility>

namespace tandro {

bool GraphMutex::Acquire(std::unique_lock<std::mutex>& held, std::chrono::milliseconds wait) {
  const std::thread::id me = std::this_thread::get_id();
  if (owner_ == me) {
    ++depth_;
    return true;
  }
  if (!freed_.wait_for(held, wait, [this] { return owner_ == std::thread::id(); })) return false;
  owner_ = me;
  depth_ = 1;
  return true;
}

void GraphMutex::lock() {
  std::unique_lock<std::mutex> held(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  if (owner_ == me) {
    ++depth_;
    return;
  }
  freed_.wait(held, [this] { return owner_ == std::thread::id(); });
  owner_ = me;
  depth_ = 1;
}

bool GraphMutex::try_lock_for(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> held(mutex_);
  return Acquire(held, wait);
}

void GraphMutex::unlock() {
  std::unique_lock<std::mutex> held(mutex_);
  if (depth_ > 1) {
    --depth_;
    return;
  }
  // Checked under the same lock a hand-over is made under: work handed over before this check is
  // done here, and a thread that comes later finds the lock free and does its work itself.
  while (!handedOver_.empty()) {
    std::vector<std::function<void()>> work;
    work.swap(handedOver_);
    held.unlock();
    for (std::function<void()>& w : work) w();
    held.lock();
  }
  owner_ = std::thread::id();
  depth_ = 0;
  held.unlock();
  freed_.notify_all();
}

bool GraphMutex::DoOrHandOver(std::chrono::milliseconds wait, std::function<void()> work) {
  {
    std::unique_lock<std::mutex> held(mutex_);
    if (!Acquire(held, wait)) {
      handedOver_.push_back(std::move(work));
      return false;
    }
  }
  work();
  unlock();
  return true;
}

}  // namespace tandro
