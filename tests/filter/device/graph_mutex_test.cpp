// The private graph's lock: recursive, bounded waits, and work handed to the thread that holds
// it, which does that work at its outermost release, before any other thread gets the lock; no
// hand-over is lost to a release that happens at the same moment.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "graph_mutex.h"

using std::chrono::milliseconds;
using tandro::GraphMutex;

namespace {

// Bounds a wait of the test itself, so a fault fails instead of hanging.
constexpr int kLimitMs = 10000;

// Until flag is set (bounded).
bool Until(const std::atomic<bool>& flag) {
  for (int i = 0; i < kLimitMs && !flag; ++i) Sleep(1);
  return flag;
}

bool FreeForAnotherThread(GraphMutex& m) {
  bool got = false;
  std::thread other([&] {
    got = m.try_lock();
    if (got) m.unlock();
  });
  other.join();
  return got;
}

TEST(GraphMutex, WorkIsDoneHereWhenTheLockIsFreeOrAlreadyThisThreads) {
  GraphMutex m;
  int done = 0;
  EXPECT_TRUE(m.DoOrHandOver(milliseconds(0), [&] { ++done; }));
  EXPECT_EQ(done, 1);
  {
    std::lock_guard<GraphMutex> held(m);
    EXPECT_TRUE(m.DoOrHandOver(milliseconds(0), [&] { ++done; }));
    EXPECT_EQ(done, 2);
  }
  EXPECT_TRUE(FreeForAnotherThread(m));
}

TEST(GraphMutex, AWaitForALockAnotherThreadHoldsEndsAtItsBound) {
  GraphMutex m;
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    std::lock_guard<GraphMutex> lock(m);
    held = true;
    Until(release);
  });
  ASSERT_TRUE(Until(held));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.try_lock_for(milliseconds(200)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(150));
  release = true;
  holder.join();
  EXPECT_TRUE(m.try_lock_for(milliseconds(0)));
  m.unlock();
}

// The holder takes the lock twice; the work is handed over while it holds it, is not done at the
// inner release, is done on the holder's thread at the outer one, and a thread that waits for the
// lock meanwhile gets it only after that.
TEST(GraphMutex, HandedOverWorkIsDoneByTheHolderAtItsOutermostReleaseBeforeAnyoneElseGetsTheLock) {
  GraphMutex m;
  std::atomic<bool> held{false}, innerReleased{false}, releaseOuter{false};
  std::atomic<bool> done{false}, doneBeforeWaiterGotIt{false};
  std::thread::id holderId, doneOn;
  std::thread holder([&] {
    holderId = std::this_thread::get_id();
    m.lock();
    m.lock();
    held = true;
    Until(innerReleased);
    m.unlock();  // the inner release
    Until(releaseOuter);
    m.unlock();
  });
  ASSERT_TRUE(Until(held));
  EXPECT_FALSE(m.DoOrHandOver(milliseconds(50), [&] {
    doneOn = std::this_thread::get_id();
    done = true;
  }));
  EXPECT_FALSE(done) << "done before the holder let the lock go";
  innerReleased = true;
  Sleep(100);
  EXPECT_FALSE(done) << "done at an inner release, while the holder still works under the lock";
  std::atomic<bool> waiting{false};
  std::thread waiter([&] {
    waiting = true;
    std::lock_guard<GraphMutex> lock(m);
    doneBeforeWaiterGotIt = done.load();
  });
  ASSERT_TRUE(Until(waiting));
  Sleep(50);
  releaseOuter = true;
  holder.join();
  waiter.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(doneOn == holderId) << "the work was not done by the holder";
  EXPECT_TRUE(doneBeforeWaiterGotIt) << "another thread got the lock before the handed-over work";
  EXPECT_TRUE(FreeForAnotherThread(m));
}

// Handed-over work runs under the lock: it may take the lock again and do more work at once, and
// work handed over while the holder does earlier work is done before the lock goes too.
TEST(GraphMutex, HandedOverWorkMayTakeTheLockAndWorkHandedOverMeanwhileIsDoneToo) {
  GraphMutex m;
  std::atomic<bool> held{false}, release{false}, firstRunning{false}, secondHanded{false};
  std::atomic<int> done{0};
  std::thread holder([&] {
    m.lock();
    held = true;
    Until(release);
    m.unlock();
  });
  ASSERT_TRUE(Until(held));
  EXPECT_FALSE(m.DoOrHandOver(milliseconds(0), [&] {
    firstRunning = true;
    {
      std::lock_guard<GraphMutex> again(m);
      EXPECT_TRUE(m.DoOrHandOver(milliseconds(0), [&] { ++done; }));
    }
    Until(secondHanded);
    ++done;
  }));
  release = true;
  ASSERT_TRUE(Until(firstRunning));
  EXPECT_FALSE(m.DoOrHandOver(milliseconds(0), [&] { ++done; }))
      << "the lock went while handed-over work was being done";
  secondHanded = true;
  holder.join();
  EXPECT_EQ(done, 3);
  EXPECT_TRUE(FreeForAnotherThread(m));
}

// Threads that take the lock for a moment and threads that hand work over, all at once: every
// hand-over is done exactly once, whether it was done here or by a holder, and the lock ends free.
TEST(GraphMutex, NoHandOverIsLostToAReleaseAtTheSameMoment) {
  GraphMutex m;
  constexpr int kThreads = 6, kRounds = 2000;
  std::atomic<int> handed{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((i + t) % 2 == 0) {
          std::lock_guard<GraphMutex> lock(m);
          if (i % 7 == 0) Sleep(0);
        } else {
          ++handed;
          m.DoOrHandOver(milliseconds(i % 3 == 0 ? 1 : 0), [&] { ++done; });
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(done, handed);
  EXPECT_TRUE(FreeForAnotherThread(m));
}

}  // namespace
