// The rescan worker of the process's device: it waits for the broker's rescan count to move (a
// count that moved before the wait began is not lost) or the camera to fall silent, falls back on
// its bound, serves requests that come while it runs, and stops when cancelled.
#include <gtest/gtest.h>

#include <atomic>

#include "rescan_worker.h"
#include "unique_handle.h"

using tandro::RescanWorker;

namespace {

// Waits long enough for any worker step here; a failure, not a measure of speed.
constexpr DWORD kStepLimitMs = 10000;

// The broker's count, the value the camera was bound at, and a binding that can be held.
struct FakeDevice {
  std::atomic<uint32_t> count{0};
  std::atomic<uint32_t> bound{0};
  std::atomic<int> binds{0};
  UniqueHandle bindStarted{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  UniqueHandle release{CreateEventW(nullptr, TRUE, TRUE, nullptr)};  // set: bindings do not wait
  std::atomic<bool> sawCancel{false};
  // While set, the camera's frame count moves between any two looks.
  std::atomic<bool> streams{false};
  std::atomic<uint64_t> frames{0};

  RescanWorker::Hooks Hooks() {
    return {[this] { return count != bound; },
            [this](const std::function<bool()>& cancelled) {
              bound = count.load();
              SetEvent(bindStarted.Get());
              while (WaitForSingleObject(release.Get(), 10) != WAIT_OBJECT_0)
                if (cancelled()) {
                  sawCancel = true;
                  return;
                }
              ++binds;
            },
            {},
            [this] { return streams ? ++frames : frames.load(); }};
  }
  bool WaitBindStarted() {
    return WaitForSingleObject(bindStarted.Get(), kStepLimitMs) == WAIT_OBJECT_0;
  }
};

bool WaitIdle(const RescanWorker& w) {
  for (DWORD waited = 0; waited < kStepLimitMs; waited += 10) {
    if (!w.Running()) return true;
    Sleep(10);
  }
  return false;
}

TEST(RescanWorker, ADeviceChangeBindsOnceTheBrokersCountMoves) {
  FakeDevice d;
  RescanWorker w(d.Hooks(), 60000);
  w.Request(RescanWorker::Reason::DeviceChange);
  Sleep(300);
  EXPECT_EQ(d.binds, 0) << "bound before the broker's rescan";
  ++d.count;
  ASSERT_TRUE(d.WaitBindStarted());
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_EQ(d.binds, 1);
}

// The broker finished its scan before the worker began to wait (after a resume, a long unplug,
// or when the broker's window hears the broadcast first): the wait does not miss it.
TEST(RescanWorker, ARescanThatEndedBeforeTheWaitBeganIsNotLost) {
  FakeDevice d;
  RescanWorker w(d.Hooks(), 60000);
  ++d.count;
  w.Request(RescanWorker::Reason::DeviceChange);
  ASSERT_TRUE(d.WaitBindStarted()) << "the worker waited for a rescan that had already ended";
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_EQ(d.binds, 1);
}

TEST(RescanWorker, WithoutTheBrokerTheBindingIsTriedOnceTheBoundPassed) {
  FakeDevice d;
  RescanWorker w(d.Hooks(), 300);
  w.Request(RescanWorker::Reason::DeviceChange);
  ASSERT_TRUE(d.WaitBindStarted());
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_EQ(d.binds, 1);
}

// After a re-plug the broker's scan may find the key hidden by another process's bind and say
// nothing: a camera that stays silent is bound without its word, one that streams is not.
TEST(RescanWorker, ADeviceChangeWithTheCameraSilentBindsWithoutTheBroker) {
  FakeDevice d;
  RescanWorker w(d.Hooks(), 60000, 300);
  w.Request(RescanWorker::Reason::DeviceChange);
  ASSERT_TRUE(d.WaitBindStarted()) << "the silent camera was never bound again";
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_EQ(d.binds, 1);
}

TEST(RescanWorker, ADeviceChangeWithTheCameraStreamingWaitsForTheBroker) {
  FakeDevice d;
  d.streams = true;
  RescanWorker w(d.Hooks(), 60000, 300);
  w.Request(RescanWorker::Reason::DeviceChange);
  Sleep(1000);
  EXPECT_EQ(d.binds, 0) << "a streaming camera was bound again without the broker";
  ++d.count;
  ASSERT_TRUE(d.WaitBindStarted());
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_EQ(d.binds, 1);
}

TEST(RescanWorker, ARunBindsAtOnce) {
  FakeDevice d;
  RescanWorker w(d.Hooks(), 60000);
  w.Request(RescanWorker::Reason::Run);
  ASSERT_TRUE(d.WaitBindStarted());
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_EQ(d.binds, 1);
}

// Messages during a binding are not dropped: the worker goes round once more; a device change
// then binds after another rescan, or once the bound passed with the camera silent (the broker
// found none, maybe hidden by another process's bind), never while the camera streams; a Run at
// once.
struct FollowUpCase {
  RescanWorker::Reason reason;
  bool rescanAgain;
  bool cameraStreams;
  int binds;
  const char* name;
};

class RescanWorkerFollowUp : public ::testing::TestWithParam<FollowUpCase> {};

TEST_P(RescanWorkerFollowUp, RequestsDuringABindingAreServedAfterIt) {
  const FollowUpCase& c = GetParam();
  FakeDevice d;
  RescanWorker w(d.Hooks(), 1000, 300);
  ResetEvent(d.release.Get());
  d.streams = c.cameraStreams;
  ++d.count;
  w.Request(RescanWorker::Reason::DeviceChange);
  ASSERT_TRUE(d.WaitBindStarted());
  w.Request(c.reason);
  w.Request(c.reason);  // several messages make one more round
  if (c.rescanAgain) ++d.count;
  SetEvent(d.release.Get());
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_EQ(d.binds, c.binds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RescanWorkerFollowUp,
    ::testing::Values(FollowUpCase{RescanWorker::Reason::DeviceChange, true, true, 2,
                                   "DeviceChangeAndRescan"},
                      FollowUpCase{RescanWorker::Reason::DeviceChange, false, true, 1,
                                   "DeviceChangeWithoutRescanWhileTheCameraStreams"},
                      FollowUpCase{RescanWorker::Reason::DeviceChange, false, false, 2,
                                   "DeviceChangeWithoutRescanWithTheCameraSilent"},
                      FollowUpCase{RescanWorker::Reason::Run, false, true, 2, "Run"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RescanWorker, ACancelStopsAWaitAndABindingAndALaterRequestStartsAgain) {
  FakeDevice d;
  RescanWorker w(d.Hooks(), 60000);
  w.Request(RescanWorker::Reason::DeviceChange);
  Sleep(100);
  w.Cancel();
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_EQ(d.binds, 0);

  ResetEvent(d.release.Get());
  w.Request(RescanWorker::Reason::Run);
  ASSERT_TRUE(d.WaitBindStarted());
  w.Cancel();
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_TRUE(d.sawCancel) << "the binding was not told to stop";
  EXPECT_EQ(d.binds, 0);

  SetEvent(d.release.Get());
  w.Request(RescanWorker::Reason::Run);
  ASSERT_TRUE(d.WaitBindStarted());
  ASSERT_TRUE(WaitIdle(w));
  EXPECT_EQ(d.binds, 1);
}

TEST(RescanWorker, ShutdownEndsTheWorkerAndIgnoresLaterRequests) {
  FakeDevice d;
  RescanWorker w(d.Hooks(), 60000);
  w.Request(RescanWorker::Reason::DeviceChange);
  w.Shutdown();
  EXPECT_FALSE(w.Running());
  w.Request(RescanWorker::Reason::Run);
  Sleep(100);
  EXPECT_FALSE(w.Running());
  EXPECT_EQ(d.binds, 0);
}

}  // namespace
