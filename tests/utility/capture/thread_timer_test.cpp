// The capture timer and its thread object: one done callback per timed capture however it ends,
// a stop from inside the callback that does not wait for its own thread, and an unnamed timer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "capture_timer.h"
#include "my_thread.h"
#include "unique_handle.h"

using qel::utility::CaptureDueTime;
using qel::utility::CaptureTimer;
using qel::utility::CMyThread;

namespace {

constexpr DWORD kGenerousMs = 20000;

TEST(CMyThread, RunsItsFunctionWithTheContextAndDeletionWaitsForTheEnd) {
  struct Context {
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
  } context;
  auto thread = std::make_unique<CMyThread>();
  ASSERT_TRUE(thread->Start(
      [](void* c) {
        auto* ctx = static_cast<Context*>(c);
        ++ctx->calls;
        Sleep(300);
        ctx->finished = true;
      },
      &context));
  EXPECT_FALSE(thread->Start([](void*) {}, nullptr)) << "one thread per object";
  thread.reset();
  EXPECT_TRUE(context.finished.load());
  EXPECT_EQ(context.calls.load(), 1);
}

TEST(CMyThread, DeletedOnItsOwnThreadLetsTheThreadRunOn) {
  struct Context {
    std::unique_ptr<CMyThread> self;
    UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  } context;
  context.self = std::make_unique<CMyThread>();
  ASSERT_TRUE(context.self->Start(
      [](void* c) {
        auto* ctx = static_cast<Context*>(c);
        EXPECT_TRUE(ctx->self->IsCurrentThread());
        ctx->self.reset();  // would wait for itself forever if it joined
        SetEvent(ctx->done.Get());
      },
      &context));
  EXPECT_EQ(WaitForSingleObject(context.done.Get(), kGenerousMs), WAIT_OBJECT_0);
}

TEST(CaptureDueTime, IsRelativeInHundredNanosecondsWithoutOverflow) {
  const struct {
    int seconds;
    LONGLONG due;
  } cases[] = {{1, -10000000LL}, {2, -20000000LL}, {300, -3000000000LL}, {3600, -36000000000LL}};
  for (const auto& c : cases) EXPECT_EQ(CaptureDueTime(c.seconds), c.due) << c.seconds;
}

// The done callback of the tests: counts, and runs what the test hands it on the timer thread.
struct DoneRecorder {
  std::atomic<int> calls{0};
  std::atomic<DWORD> threadId{0};
  UniqueHandle called{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  void (*inside)() = nullptr;
};
DoneRecorder* g_done = nullptr;

void __cdecl OnDone() {
  g_done->threadId = GetCurrentThreadId();
  if (g_done->inside) g_done->inside();
  ++g_done->calls;
  SetEvent(g_done->called.Get());
}

class CaptureTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_done = std::make_unique<DoneRecorder>();
    g_done = m_done.get();
  }
  void TearDown() override {
    m_timer.reset();
    g_done = nullptr;
  }
  static void PumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(10);
    } while (GetTickCount() - start < ms);
  }
  bool WaitCalled() {
    return WaitForSingleObject(m_done->called.Get(), kGenerousMs) == WAIT_OBJECT_0;
  }

  std::unique_ptr<DoneRecorder> m_done;
  std::unique_ptr<CaptureTimer> m_timer = std::make_unique<CaptureTimer>();
};

CaptureTimer* g_timer = nullptr;

TEST_F(CaptureTimerTest, RunningOutCallsTheDoneCallbackOnceOnTheTimerThread) {
  ASSERT_TRUE(m_timer->Start(1, &OnDone));
  ASSERT_TRUE(WaitCalled());
  Sleep(1500);
  EXPECT_EQ(m_done->calls.load(), 1);
  EXPECT_NE(m_done->threadId.load(), GetCurrentThreadId());
  m_timer->Stop();
  EXPECT_EQ(m_done->calls.load(), 1) << "a stop after the time called it again";
}

TEST_F(CaptureTimerTest, StopBeforeTheTimeCallsTheDoneCallbackOnceAndEndsTheThread) {
  ASSERT_TRUE(m_timer->Start(300, &OnDone));
  Sleep(200);
  m_timer->Stop();
  EXPECT_EQ(m_done->calls.load(), 1);
  EXPECT_FALSE(m_timer->Running());
  m_timer->Stop();
  EXPECT_EQ(m_done->calls.load(), 1);
}

// A callback that does not return holds no stop for ever: the stop lets its thread go after the
// bound, and the thread, which touches nothing of the timer, ends when the callback does. The
// timer object is deleted meanwhile.
TEST_F(CaptureTimerTest, AStopLetsACallbackThatDoesNotReturnGoAfterTheBound) {
  static UniqueHandle release;
  static UniqueHandle finished;
  release.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  finished.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  m_done->inside = [] {
    WaitForSingleObject(release.Get(), INFINITE);
    SetEvent(finished.Get());
  };
  ASSERT_TRUE(m_timer->Start(300, &OnDone));
  Sleep(200);
  m_timer->Stop();  // returns although the callback still waits
  EXPECT_FALSE(m_timer->Running());
  EXPECT_EQ(m_done->calls.load(), 0);
  m_timer.reset();
  SetEvent(release.Get());
  EXPECT_EQ(WaitForSingleObject(finished.Get(), kGenerousMs), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitCalled());
  EXPECT_EQ(m_done->calls.load(), 1);
}

// The callback sends a message to a window of the thread that stops the timer and waits for its
// answer: the stop's wait handles it, and the callback returns before the stop does.
TEST_F(CaptureTimerTest, ACallbackThatSendsToTheStoppingThreadsWindowCompletesInTheStop) {
  static HWND window = nullptr;
  static std::atomic<int> answered{0};
  answered = 0;
  window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  m_done->inside = [] {
    if (SendMessageW(window, WM_GETTEXTLENGTH, 0, 0) == 0) ++answered;
  };
  ASSERT_TRUE(m_timer->Start(300, &OnDone));
  Sleep(200);
  m_timer->Stop();
  EXPECT_EQ(answered.load(), 1);
  EXPECT_EQ(m_done->calls.load(), 1) << "the stop returned before the callback had";
  DestroyWindow(window);
}

TEST_F(CaptureTimerTest, ZeroSecondsStartsNoTimer) {
  for (int seconds : {0, -5}) {
    EXPECT_FALSE(m_timer->Start(seconds, &OnDone)) << seconds;
    EXPECT_FALSE(m_timer->Running());
  }
  m_timer->Stop();
  EXPECT_EQ(m_done->calls.load(), 0);
}

TEST_F(CaptureTimerTest, ANewStartEndsTheEarlierTimerFirst) {
  ASSERT_TRUE(m_timer->Start(300, &OnDone));
  ASSERT_TRUE(m_timer->Start(1, &OnDone));
  EXPECT_EQ(m_done->calls.load(), 1) << "the first timer's callback, from its stop";
  ResetEvent(m_done->called.Get());
  ASSERT_TRUE(WaitCalled());
  EXPECT_EQ(m_done->calls.load(), 2);
}

TEST_F(CaptureTimerTest, AStopFromInsideTheCallbackDoesNotWaitForItsOwnThread) {
  g_timer = m_timer.get();
  m_done->inside = [] {
    EXPECT_TRUE(g_timer->OnTimerThread());
    EXPECT_FALSE(g_timer->StopUnderWay()) << "the time ran out: nobody else is stopping";
    g_timer->Stop();
  };
  ASSERT_TRUE(m_timer->Start(1, &OnDone));
  ASSERT_TRUE(WaitCalled()) << "the stop inside the callback hung";
  EXPECT_EQ(m_done->calls.load(), 1);
  EXPECT_FALSE(m_timer->Running());
  g_timer = nullptr;
}

TEST_F(CaptureTimerTest, TheCallbackOfAStopFromElsewhereSeesTheStopUnderWay) {
  static std::atomic<bool> sawStop{false}, onTimerThread{false}, handedOver{true};
  sawStop = false;
  onTimerThread = false;
  handedOver = true;
  g_timer = m_timer.get();
  m_done->inside = [] {
    sawStop = g_timer->StopUnderWay();
    // The stop that woke it is still waiting for this thread.
    onTimerThread = g_timer->OnTimerThread();
    handedOver = g_timer->RequestStopFromTimerThread();
  };
  int stops = 0;
  ASSERT_TRUE(m_timer->Start(300, &OnDone, [&stops] { ++stops; }));
  m_timer->Stop();
  EXPECT_EQ(m_done->calls.load(), 1);
  EXPECT_TRUE(sawStop.load());
  EXPECT_TRUE(onTimerThread.load());
  EXPECT_FALSE(handedOver.load()) << "a second stop was handed over during a stop";
  PumpFor(300);
  EXPECT_EQ(stops, 0);
  g_timer = nullptr;
}

// A stop asked for in the callback when the time ran out: handed to the starting thread, which
// runs it once when it dispatches its messages, unless it stopped the timer itself before.
TEST_F(CaptureTimerTest, AStopAskedForInTheCallbackRunsOnTheStartingThread) {
  for (const bool stoppedFirst : {false, true}) {
    SCOPED_TRACE(stoppedFirst ? "stopped by the starting thread first" : "handed over");
    m_done = std::make_unique<DoneRecorder>();
    g_done = m_done.get();
    static std::atomic<bool> handedOver{false};
    handedOver = false;
    g_timer = m_timer.get();
    m_done->inside = [] { handedOver = g_timer->RequestStopFromTimerThread(); };
    int stops = 0;
    DWORD stopThread = 0;
    ASSERT_TRUE(m_timer->Start(1, &OnDone, [&] {
      ++stops;
      stopThread = GetCurrentThreadId();
      m_timer->Stop();
    }));
    ASSERT_TRUE(WaitCalled());
    EXPECT_TRUE(handedOver.load());
    if (stoppedFirst) m_timer->Stop();
    const DWORD start = GetTickCount();
    while (stops == 0 && GetTickCount() - start < 2000) PumpFor(20);
    PumpFor(200);
    EXPECT_EQ(stops, stoppedFirst ? 0 : 1);
    if (!stoppedFirst) {
      EXPECT_EQ(stopThread, GetCurrentThreadId());
    }
    EXPECT_FALSE(m_timer->Running());
    EXPECT_EQ(m_done->calls.load(), 1);
  }
  g_timer = nullptr;
}

TEST_F(CaptureTimerTest, TheTimerIsUnnamedAndLeavesAnotherProcesssNamedTimerAlone) {
  // What another program of the session may hold under the name the timer once had.
  UniqueHandle other(CreateWaitableTimerW(nullptr, TRUE, L"TestWaitableTimer"));
  ASSERT_TRUE(other);
  LARGE_INTEGER later;
  later.QuadPart = CaptureDueTime(3600);
  ASSERT_TRUE(SetWaitableTimer(other.Get(), &later, 0, nullptr, nullptr, FALSE));
  ASSERT_TRUE(m_timer->Start(1, &OnDone));
  ASSERT_TRUE(WaitCalled());
  m_timer->Stop();
  EXPECT_EQ(WaitForSingleObject(other.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the capture set or cancelled the other program's timer";
  other.Reset();
  ASSERT_TRUE(m_timer->Start(300, &OnDone));
  Sleep(200);
  UniqueHandle named(OpenWaitableTimerW(TIMER_ALL_ACCESS, FALSE, L"TestWaitableTimer"));
  EXPECT_FALSE(named) << "the capture timer has a name";
  m_timer->Stop();
}

}  // namespace
