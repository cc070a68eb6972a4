/*
 * Runs the save callback for handed-over frames on one thread that is started lazily. Submit
 * queues a frame under the mutex, starting the thread when none is joinable. Loop takes frames one
 * at a time and saves each with the lock released. Finish sets ending_, joins the thread once the
 * queue is drained, then clears ending_ so that a later Submit can start a new thread.
 */
#include "snapshot_worker.h"

#include <windows.h>
#include <objbase.h>

#include <system_error>
#include <utility>

#include "trace_log.h"

namespace tandro {

SnapshotWorker::SnapshotWorker(Save save) : save_(std::move(save)) {}

SnapshotWorker::~SnapshotWorker() { Finish(); }

bool SnapshotWorker::HasRoom() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !ending_ && waiting_.size() < kMaxWaiting;
}

bool SnapshotWorker::Submit(SnapshotFrame frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ending_ || waiting_.size() >= kMaxWaiting) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&SnapshotWorker::Loop, this);
    } catch (const std::system_error&) {
      TraceLog(L"Snapshot: no worker thread");
      return false;
    }
  }
  waiting_.push_back(std::move(frame));
  wake_.notify_one();
  return true;
}

void SnapshotWorker::Finish() {
  std::thread running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    ending_ = true;
    // The thread is moved out under the lock but joined outside it, because Loop needs the mutex
    // to drain the queue; while ending_ is set, Submit and HasRoom refuse frames.
    running = std::move(thread_);
  }
  wake_.notify_one();
  running.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing ending_ lets the next Submit start a fresh thread on the emptied thread_.
  ending_ = false;
}

void SnapshotWorker::Loop() {
  // The shell's "open" wants a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !waiting_.empty() || ending_; });
    // Every frame handed over is saved before the thread ends.
    if (waiting_.empty()) break;
    SnapshotFrame frame = std::move(waiting_.front());
    waiting_.pop_front();
    // Saving with the lock released lets Submit and HasRoom answer while a frame is converted and
    // saved.
    lock.unlock();
    try {
      save_(frame);
    } catch (...) {
      TraceLog(L"Snapshot: the save failed");
    }
    lock.lock();
  }
  lock.unlock();
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace tandro
