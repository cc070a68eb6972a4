// The re-open of the physical camera after a device change or a resume. It belongs to the
// process's one VideoDevice, not to one filter object's watcher: any watcher's message starts it,
// messages that come while it runs have it go round once more instead of being dropped, and it goes
// on for every object still streaming when the object whose watcher started it stops. It ends when
// its work is done or when it is cancelled (the last streaming object stopped, the device goes).
//
// The broker's rescan is awaited through its rescan count (rescan_sequence.h), which a late reset
// of the shared event cannot erase; the bounded wait stays as the fallback for a broker that never
// answers.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "unique_handle.h"

namespace tandro {

inline constexpr int kReopenAttempts = 5;
// How long a worker waits for the broker's rescan before it tries the re-open anyway.
inline constexpr DWORD kBrokerSignalWaitMs = 15000;
// How often a waiting worker looks at the broker's rescan count.
inline constexpr DWORD kRescanPollMs = 100;
// A camera that gave no frame this long while the worker waits for the broker is bound again
// without the broker's word: after a re-plug the broker's scan can find the camera's key hidden by
// another process's bind at that moment, and then it tells no process. Well above the time a
// re-bound camera takes to its first frame, so a camera that streams is never bound twice.
inline constexpr DWORD kSilentRebindMs = 2000;

class RescanWorker {
 public:
  enum class Reason {
    // A watcher heard a device change or a resume: wait for the broker's rescan (at most the
    // bound), then bind again.
    DeviceChange,
    // A Run found the camera in need of binding again (the broker rescanned while no object ran,
    // or a re-open did not finish): bind again at once.
    Run,
  };
  struct Hooks {
    // True once the broker finished a rescan after the camera was last looked for.
    std::function<bool()> rescanned;
    // Binds the camera again and restarts the private graph; asks `cancelled` between its steps.
    std::function<void(const std::function<bool()>& cancelled)> rebind;
    // What the worker's thread holds while it runs (may be empty): the owner, so that the owner's
    // last release does not wait for a re-bind under way.
    std::function<std::shared_ptr<void>()> keepAlive;
    // The number of frames the camera gave the private graph so far, also those no object took
    // (may be empty): a wait for the broker ends without its word once this has not moved for the
    // silence bound.
    std::function<uint64_t()> frames;
  };

  explicit RescanWorker(Hooks hooks, DWORD brokerWaitMs = kBrokerSignalWaitMs,
                        DWORD silentMs = kSilentRebindMs);
  ~RescanWorker();
  RescanWorker(const RescanWorker&) = delete;
  RescanWorker& operator=(const RescanWorker&) = delete;

  // Starts the worker, or has the running one go round once more after its current round: a
  // device change then binds again only when the broker rescanned or the camera fell silent (the
  // round before bound the camera already), a Run binds again at once. Any thread; returns at
  // once.
  void Request(Reason reason);
  // Tells a running worker to stop at its next step; returns at once. A later Request starts the
  // work again.
  void Cancel();
  // Cancels and waits until the worker has ended (each of its steps is bounded); later requests
  // are ignored. On the worker's own thread (its owner went with the thread's last hold) it does
  // not wait.
  void Shutdown();
  bool Running() const;

 private:
  enum class Round { None, Heard, FollowUp, Run };
  static DWORD WINAPI ThreadMain(void* param);
  void Work();
  // Until the broker's rescan count moves: true when it did or the camera fell silent for the
  // silence bound, `fallback` when the bound passed first, false when cancelled.
  bool WaitForRescan(bool fallback);

  Hooks hooks_;
  DWORD brokerWaitMs_;
  DWORD silentMs_;
  UniqueHandle cancel_;  // manual-reset: set while the worker is to stop
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  bool running_ = false;
  bool stopping_ = false;
  Round first_ = Round::None;
  Round wanted_ = Round::None;  // asked for while a round ran
  UniqueHandle thread_;         // the last worker thread started
  DWORD threadId_ = 0;
};

}  // namespace tandro
