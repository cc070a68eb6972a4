// The thread that saves a filter object's snapshots, so that the capture pin's streaming thread
// only copies the frame: conversion, encoding and the shell's "open" run here, in a single-threaded
// apartment as the shell wants. Started by the first frame handed over; Finish (the filter's Stop)
// waits for every frame handed over and lets the thread end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "snapshot_save.h"

namespace tandro {

class SnapshotWorker {
 public:
  using Save = std::function<void(const SnapshotFrame&)>;
  // Frames waiting beside the one being saved; a request finding no room stays with its owner.
  static constexpr size_t kMaxWaiting = 1;

  explicit SnapshotWorker(Save save);
  ~SnapshotWorker();
  SnapshotWorker(const SnapshotWorker&) = delete;
  SnapshotWorker& operator=(const SnapshotWorker&) = delete;

  // Whether a frame handed over now would be taken. Any thread.
  bool HasRoom() const;
  // Queues a frame, starting the thread when none runs; false (frame not taken) without room or
  // when the thread cannot be started.
  bool Submit(SnapshotFrame frame);
  // Waits until every frame handed over was saved, then lets the thread end. Any thread but the
  // worker's own; safe to call when nothing ever ran.
  void Finish();

 private:
  void Loop();

  Save save_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<SnapshotFrame> waiting_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace tandro
