// The worker pool: every job runs exactly once and in parallel, batch after batch; a pool without
// workers runs on the calling thread; workers that cannot start, or start too late, are dropped
// without hanging Start or Stop. Built for Windows (under Wine) and natively.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "worker_pool.h"

namespace {

using namespace std::chrono_literals;

struct Job {
  int runs = 0;  // plain: the pool must make the worker's writes visible
  std::thread::id thread;
};

void CountJob(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  ++job.runs;
  job.thread = std::this_thread::get_id();
}

// Runs `count` counting jobs and checks each ran once, the first on the calling thread.
void ExpectEachRunsOnce(WorkerPool& pool, int count) {
  std::vector<Job> jobs(static_cast<size_t>(count));
  std::vector<void*> arguments;
  for (Job& j : jobs) arguments.push_back(&j);
  pool.RunJobs(CountJob, arguments.data(), count);
  for (int i = 0; i < count; ++i) ASSERT_EQ(jobs[i].runs, 1) << "job " << i << " of " << count;
  if (count > 0) {
    EXPECT_EQ(jobs[0].thread, std::this_thread::get_id());
  }
}

TEST(WorkerPool, CapacityFollowsTheStartedWorkers) {
  WorkerPool pool;
  EXPECT_EQ(pool.Capacity(), 1);
  EXPECT_TRUE(pool.Start(3));
  EXPECT_EQ(pool.Capacity(), 4);
  EXPECT_TRUE(pool.Start(1));  // a started pool stays as it is
  EXPECT_EQ(pool.Capacity(), 4);
  pool.Stop();
  EXPECT_EQ(pool.Capacity(), 1);
  pool.Stop();  // twice is harmless
  EXPECT_TRUE(pool.Start(0));
  EXPECT_EQ(pool.Capacity(), 1);
  pool.Stop();

  WorkerPool byProcessors;
  EXPECT_TRUE(byProcessors.Start());
  const unsigned processors = std::thread::hardware_concurrency();
  EXPECT_EQ(byProcessors.Capacity(), processors == 0 ? 1 : static_cast<int>(processors));
}

TEST(WorkerPool, EveryJobRunsOnceForCountsAroundTheCapacity) {
  for (int workers : {0, 1, 3}) {
    WorkerPool pool;
    pool.Start(workers);
    for (int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 100}) {
      ExpectEachRunsOnce(pool, count);
    }
  }
}

TEST(WorkerPool, ManyBatchesInARowKeepTheGatesInStep) {
  WorkerPool pool;
  ASSERT_TRUE(pool.Start(3));
  for (int batch = 0; batch < 2000; ++batch) {
    ExpectEachRunsOnce(pool, 1 + batch % 6);
    if (HasFatalFailure()) return;
  }
}

TEST(WorkerPool, WithoutWorkersEveryJobRunsOnTheCallingThread) {
  WorkerPool pool;  // not started
  std::vector<Job> jobs(5);
  std::vector<void*> arguments;
  for (Job& j : jobs) arguments.push_back(&j);
  pool.RunJobs(CountJob, arguments.data(), 5);
  for (const Job& j : jobs) {
    EXPECT_EQ(j.runs, 1);
    EXPECT_EQ(j.thread, std::this_thread::get_id());
  }
}

// Every job of a batch waits until all of them have arrived: only a pool that really runs them
// at the same time lets them all finish. The wait is bounded so a fault fails instead of hanging.
struct Rendezvous {
  std::atomic<int> arrived{0};
  int expected = 0;
  std::atomic<int> metAll{0};
};

void MeetJob(void* argument) {
  Rendezvous& r = *static_cast<Rendezvous*>(argument);
  r.arrived.fetch_add(1);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (r.arrived.load() < r.expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  if (r.arrived.load() >= r.expected) r.metAll.fetch_add(1);
}

TEST(WorkerPool, TheJobsOfABatchRunAtTheSameTime) {
  WorkerPool pool;
  ASSERT_TRUE(pool.Start(3));
  Rendezvous r;
  r.expected = 4;
  void* arguments[4] = {&r, &r, &r, &r};
  pool.RunJobs(MeetJob, arguments, 4);
  EXPECT_EQ(r.metAll.load(), 4);
}

// Launchers that fail some workers.
bool FailSecond(std::thread* thread, void (*entry)(void*), void* argument, int index) {
  if (index == 1) return false;
  *thread = std::thread(entry, argument);
  return true;
}
bool FailAll(std::thread*, void (*)(void*), void*, int) { return false; }
// Reports the first worker started, but no thread ever runs it.
bool NeverRuns(std::thread* thread, void (*entry)(void*), void* argument, int index) {
  if (index != 0) *thread = std::thread(entry, argument);
  return true;
}
// How long Start waits for a worker in these cases: long enough for a healthy thread to come up
// on a loaded machine, so that only the worker meant to fail is dropped.
constexpr auto kStartTimeout = 1s;

// The first worker's thread comes up only long after Start gave up on it.
bool StartsLate(std::thread* thread, void (*entry)(void*), void* argument, int index) {
  *thread = std::thread([=] {
    if (index == 0) std::this_thread::sleep_for(kStartTimeout * 5 / 2);
    entry(argument);
  });
  return true;
}

TEST(WorkerPool, AWorkerThatCannotStartIsDropped) {
  const struct {
    const char* name;
    WorkerPool::ThreadLauncher launcher;
    int capacity;
  } cases[] = {{"second fails", FailSecond, 3},
               {"all fail", FailAll, 1},
               {"never runs", NeverRuns, 3},
               {"starts late", StartsLate, 3}};
  for (const auto& c : cases) {
    const auto before = std::chrono::steady_clock::now();
    {
      WorkerPool pool(c.launcher, kStartTimeout);
      EXPECT_FALSE(pool.Start(3)) << c.name;
      EXPECT_EQ(pool.Capacity(), c.capacity) << c.name;
      for (int count : {1, 3, 10}) {
        ExpectEachRunsOnce(pool, count);
      }
    }  // the destructor stops what runs
    // Generous: only a hang would take this long.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s) << c.name;
  }
}

}  // namespace
