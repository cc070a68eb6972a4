// The frame hand-over between a renderer and the pins: one reference per kept sample, claims of
// several filter objects, each of which gets every frame it waits for, a producer that waits only
// for the consumers that wait for the frame or copy it, every wait released when the last claim
// goes, consumption as a scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "fake_sample.h"
#include "grab_renderers.h"
#include "hand_over.h"

using tandro::HandOver;

namespace {

auto Never = [] { return false; };
const int kFirstObject = 1, kSecondObject = 2;
const void* const A = &kFirstObject;
const void* const B = &kSecondObject;

// An abort event that is set, so Publish does not wait.
struct NoWait {
  HANDLE h = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ~NoWait() { CloseHandle(h); }
};

// Until the owner's consumer waits (bounded, so a fault fails instead of hanging).
bool UntilWaiting(const HandOver& h, const void* owner) {
  for (int i = 0; i < 2000; ++i) {
    if (h.IsWaiting(owner)) return true;
    Sleep(1);
  }
  return false;
}

// A consumer thread's WaitReady, started and waiting before the caller goes on.
class Waiter {
 public:
  Waiter(HandOver& h, const void* owner)
      : thread_([&h, owner, this] { result_ = h.WaitReady(owner, Never); }) {
    ok_ = UntilWaiting(h, owner);
  }
  ~Waiter() {
    if (thread_.joinable()) thread_.join();
  }
  // Joins the thread: what its wait returned.
  HandOver::Wait Result() {
    thread_.join();
    return result_;
  }
  bool Started() const { return ok_; }

 private:
  HandOver::Wait result_ = HandOver::Wait::Stopping;
  std::thread thread_;
  bool ok_ = false;
};

TEST(HandOver, ClosedHandOverKeepsNothingAndDoesNotBlock) {
  HandOver h;
  FakeSample s(16);
  h.Publish(&s, nullptr);  // returns at once: nothing waits on a closed hand-over
  EXPECT_EQ(h.Kept(), nullptr);
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, SameSampleKeptTwiceIsReferencedOnce) {
  HandOver h;
  h.Open(A);
  FakeSample s(16);
  NoWait abort;
  h.Publish(&s, abort.h);
  h.Publish(&s, abort.h);
  EXPECT_EQ(s.Refs(), 2);
  {
    HandOver::Taken taken = h.Take(A);
    EXPECT_EQ(taken.Get(), &s);
    EXPECT_EQ(h.Kept(), nullptr);
  }
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, ConsumerTakesWhatTheProducerPublishedAndReleasesItByLeavingTheScope) {
  HandOver h;
  h.Open(A);
  FakeSample s(16);
  Waiter waiter(h, A);
  ASSERT_TRUE(waiter.Started());
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    h.Publish(&s, nullptr);
    returned = true;
  });
  ASSERT_EQ(waiter.Result(), HandOver::Wait::Ready);
  {
    HandOver::Taken taken = h.Take(A);
    EXPECT_EQ(taken.Get(), &s);
    Sleep(50);
    EXPECT_FALSE(returned) << "the producer went on before the frame was consumed";
  }
  producer.join();
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, TakingNothingDoesNotReleaseTheNextProducer) {
  HandOver h;
  h.Open(A);
  { HandOver::Taken nothing = h.Take(A); }  // no sample: no consumed signal may be left behind
  FakeSample s(16);
  Waiter waiter(h, A);
  ASSERT_TRUE(waiter.Started());
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    h.Publish(&s, nullptr);
    returned = true;
  });
  ASSERT_EQ(waiter.Result(), HandOver::Wait::Ready);
  Sleep(50);
  EXPECT_FALSE(returned);
  h.Take(A).Reset();
  producer.join();
}

TEST(HandOver, OneObjectsCloseLeavesTheHandOverOpenForAnotherAndTheLastCloseReleasesEveryone) {
  HandOver h;
  h.Open(A);
  h.Open(B);
  h.Open(B);  // a claim is held once, however often it is asked for
  h.Close(B);
  EXPECT_TRUE(h.IsOpen());
  EXPECT_TRUE(h.IsHeldBy(A));
  EXPECT_FALSE(h.IsHeldBy(B));
  h.Close(B);  // a claim not held changes nothing
  EXPECT_TRUE(h.IsOpen());

  FakeSample s(16);
  Waiter waiter(h, A);
  ASSERT_TRUE(waiter.Started());
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    h.Publish(&s, nullptr);
    returned = true;
  });
  ASSERT_EQ(waiter.Result(), HandOver::Wait::Ready);
  HandOver::Taken taken = h.Take(A);
  // A's next wait is for the next frame; the producer waits for A's release.
  HandOver::Wait second = HandOver::Wait::Ready;
  std::thread consumer([&] { second = h.WaitReady(A, Never); });
  Sleep(50);
  EXPECT_FALSE(returned);
  h.Close(A);
  producer.join();
  consumer.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(second, HandOver::Wait::Closed);
  EXPECT_FALSE(h.IsOpen());
  EXPECT_EQ(h.Kept(), nullptr) << "the kept sample must go with the last claim";
  taken.Reset();  // a release after the claim went changes nothing
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, AReadySignalNobodyTookIsGoneWhenTheHandOverOpensAgain) {
  HandOver h;
  h.Open(A);
  FakeSample s(16);
  NoWait abort;
  h.Publish(&s, abort.h);  // ready signalled, nobody takes it
  h.Close(A);
  h.Open(A);
  std::atomic<bool> stop{false};
  HandOver::Wait result = HandOver::Wait::Ready;
  std::thread consumer([&] { result = h.WaitReady(A, [&] { return stop.load(); }); });
  Sleep(250);
  stop = true;
  consumer.join();
  EXPECT_EQ(result, HandOver::Wait::Stopping);
  h.Close(A);
}

TEST(HandOver, AStoppingConsumerLeavesAnOpenHandOver) {
  HandOver h;
  h.Open(A);
  std::atomic<bool> stop{false};
  HandOver::Wait result = HandOver::Wait::Ready;
  std::thread consumer([&] { result = h.WaitReady(A, [&] { return stop.load(); }); });
  stop = true;
  consumer.join();
  EXPECT_EQ(result, HandOver::Wait::Stopping);
  EXPECT_TRUE(h.IsOpen());
  EXPECT_TRUE(h.IsHeldBy(A));
}

TEST(HandOver, AbortReleasesAWaitingProducer) {
  HandOver h;
  h.Open(A);
  FakeSample s(16);
  HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Waiter waiter(h, A);
  ASSERT_TRUE(waiter.Started());
  std::thread producer([&] { h.Publish(&s, abort); });
  ASSERT_EQ(waiter.Result(), HandOver::Wait::Ready);
  SetEvent(abort);
  producer.join();
  h.Close(A);
  EXPECT_EQ(s.Refs(), 1);
  CloseHandle(abort);
}

// Two objects at once that keep up (each waits again before the next frame comes): each one's pin
// takes every frame, in order, and the producer goes on only when both let it go.
TEST(HandOver, EveryConsumerGetsEveryFrame) {
  HandOver h;
  h.Open(A);
  h.Open(B);
  const int kFrames = 20;
  FakeSample first(16), second(16);
  FakeSample* samples[2] = {&first, &second};
  std::atomic<bool> stop{false};
  auto stopping = [&] { return stop.load(); };
  std::vector<uint64_t> got[2];
  auto consume = [&](const void* owner, std::vector<uint64_t>* out) {
    while (out->size() < kFrames) {
      if (h.WaitReady(owner, stopping) != HandOver::Wait::Ready) return;
      HandOver::Taken t = h.Take(owner);
      if (t) out->push_back(t.Sequence());
    }
  };
  std::thread a(consume, A, &got[0]);
  std::thread b(consume, B, &got[1]);
  std::thread producer([&] {
    for (int i = 0; i < kFrames; ++i) {
      if (!UntilWaiting(h, A) || !UntilWaiting(h, B)) return;
      h.Publish(samples[i % 2], nullptr);
    }
  });
  producer.join();
  stop = true;
  a.join();
  b.join();
  for (const auto& g : got) {
    ASSERT_EQ(g.size(), static_cast<size_t>(kFrames));
    for (size_t i = 1; i < g.size(); ++i) EXPECT_EQ(g[i], g[i - 1] + 1) << "a frame was skipped";
  }
  EXPECT_EQ(h.Kept(), nullptr) << "the last taker takes the hand-over's reference";
  EXPECT_EQ(first.Refs(), 1);
  EXPECT_EQ(second.Refs(), 1);
  h.Close(A);
  h.Close(B);
}

TEST(HandOver, TheProducerWaitsForEveryConsumersRelease) {
  HandOver h;
  h.Open(A);
  h.Open(B);
  FakeSample s(16);
  Waiter waitA(h, A), waitB(h, B);
  ASSERT_TRUE(waitA.Started() && waitB.Started());
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    h.Publish(&s, nullptr);
    returned = true;
  });
  ASSERT_EQ(waitA.Result(), HandOver::Wait::Ready);
  ASSERT_EQ(waitB.Result(), HandOver::Wait::Ready);
  h.Take(A).Reset();
  HandOver::Taken second = h.Take(B);
  ASSERT_TRUE(second);
  EXPECT_FALSE(h.Take(A)) << "a consumer takes each frame once";
  Sleep(50);
  EXPECT_FALSE(returned);
  second.Reset();
  producer.join();
  h.Close(A);
  h.Close(B);
}

// A consumer that leaves while the producer waits for it lets the producer go; one that comes
// while a frame is kept starts with the next frame.
TEST(HandOver, ClaimsThatComeAndGoDuringAFrame) {
  HandOver h;
  h.Open(A);
  h.Open(B);
  FakeSample s(16);
  Waiter waitA(h, A), waitB(h, B);
  ASSERT_TRUE(waitA.Started() && waitB.Started());
  std::thread producer([&] { h.Publish(&s, nullptr); });
  ASSERT_EQ(waitA.Result(), HandOver::Wait::Ready);
  ASSERT_EQ(waitB.Result(), HandOver::Wait::Ready);
  h.Take(A).Reset();
  const int kThird = 3;
  h.Open(&kThird);
  EXPECT_FALSE(h.Take(&kThird)) << "a new claim got a frame published before it";
  h.Close(B);  // B never took the frame
  producer.join();
  EXPECT_EQ(h.Kept(), nullptr);
  h.Close(A);
  h.Close(&kThird);
  EXPECT_EQ(s.Refs(), 1);
}

// An object whose stream is held up downstream (its consumer took a frame and does not come
// back) does not hold up the camera for the others: the producer goes on as soon as the consumer
// that keeps up has copied each frame, and that one gets every frame. The busy one has missed the
// frames meanwhile and, when it comes back, takes the latest.
TEST(HandOver, AConsumerBusyDownstreamNeverHoldsTheProducerAndTheOtherGetsEveryFrame) {
  HandOver h;
  h.Open(A);
  h.Open(B);
  FakeSample first(16), second(16);
  FakeSample* samples[2] = {&first, &second};
  const int kFrames = 12;
  std::atomic<bool> stop{false};
  std::vector<uint64_t> gotA;
  std::thread a([&] {
    while (gotA.size() < kFrames) {
      if (h.WaitReady(A, [&] { return stop.load(); }) != HandOver::Wait::Ready) return;
      if (HandOver::Taken t = h.Take(A)) gotA.push_back(t.Sequence());
    }
  });
  // B takes the first frame, then is busy downstream for as long as the other frames come.
  Waiter waitB(h, B);
  ASSERT_TRUE(waitB.Started());
  ASSERT_TRUE(UntilWaiting(h, A));
  h.Publish(samples[0], nullptr);
  ASSERT_EQ(waitB.Result(), HandOver::Wait::Ready);
  HandOver::Taken busy = h.Take(B);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy.Sequence(), 1u);
  busy.Reset();
  DWORD longest = 0;
  for (int i = 1; i < kFrames; ++i) {
    ASSERT_TRUE(UntilWaiting(h, A));
    DWORD t0 = GetTickCount();
    h.Publish(samples[i % 2], nullptr);
    longest = std::max<DWORD>(longest, GetTickCount() - t0);
  }
  a.join();
  // The stall was kSlowConsumerMs for every frame; a copy takes far less.
  EXPECT_LT(longest, tandro::kSlowConsumerMs / 2) << "the producer waited for the busy consumer";
  ASSERT_EQ(gotA.size(), static_cast<size_t>(kFrames));
  for (size_t i = 1; i < gotA.size(); ++i)
    EXPECT_EQ(gotA[i], gotA[i - 1] + 1) << "a frame was skipped";
  // Back from downstream: the latest frame, the ones between are missed.
  ASSERT_EQ(h.WaitReady(B, Never), HandOver::Wait::Ready);
  HandOver::Taken late = h.Take(B);
  ASSERT_TRUE(late);
  EXPECT_EQ(late.Sequence(), static_cast<uint64_t>(kFrames));
  late.Reset();
  h.Close(A);
  h.Close(B);
  EXPECT_EQ(first.Refs(), 1);
  EXPECT_EQ(second.Refs(), 1);
}

// A consumer that comes for a frame while the producer still waits for another one's copy is
// waited for too: it takes the frame, and the producer goes on after both copies.
TEST(HandOver, AConsumerThatComesWhileTheProducerWaitsIsWaitedFor) {
  HandOver h;
  h.Open(A);
  h.Open(B);
  FakeSample s(16);
  Waiter waitA(h, A);
  ASSERT_TRUE(waitA.Started());
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    h.Publish(&s, nullptr);
    returned = true;
  });
  ASSERT_EQ(waitA.Result(), HandOver::Wait::Ready);
  HandOver::Taken takenA = h.Take(A);
  ASSERT_EQ(h.WaitReady(B, Never), HandOver::Wait::Ready);
  HandOver::Taken takenB = h.Take(B);
  ASSERT_TRUE(takenB);
  takenA.Reset();
  Sleep(50);
  EXPECT_FALSE(returned) << "the producer went on while a consumer copied the frame";
  takenB.Reset();
  producer.join();
  h.Close(A);
  h.Close(B);
  EXPECT_EQ(s.Refs(), 1);
}

// While every consumer is busy downstream, the producer waits for the first one back (bounded):
// waiting holds back nobody then, and a single object's pin misses no frame it comes back for.
TEST(HandOver, WithEveryConsumerBusyTheProducerWaitsForTheFirstOneBack) {
  HandOver h;
  h.Open(A);
  h.Open(B);
  FakeSample s(16);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    h.Publish(&s, nullptr);
    returned = true;
  });
  Sleep(50);
  EXPECT_FALSE(returned) << "the frame went to nobody";
  ASSERT_EQ(h.WaitReady(A, Never), HandOver::Wait::Ready);
  h.Take(A).Reset();
  producer.join();  // B, still busy, is not waited for
  h.Close(A);
  h.Close(B);
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, AClosedClaimReleasesItsOwnWaiterOnly) {
  HandOver h;
  h.Open(A);
  h.Open(B);
  HandOver::Wait a = HandOver::Wait::Ready;
  std::atomic<bool> stopB{false};
  HandOver::Wait b = HandOver::Wait::Ready;
  std::thread waitA([&] { a = h.WaitReady(A, Never); });
  std::thread waitB([&] { b = h.WaitReady(B, [&] { return stopB.load(); }); });
  Sleep(50);
  h.Close(A);
  waitA.join();
  EXPECT_EQ(a, HandOver::Wait::Closed);
  EXPECT_TRUE(h.IsOpen());
  stopB = true;
  waitB.join();
  EXPECT_EQ(b, HandOver::Wait::Stopping);
  h.Close(B);
}

TEST(GrabRenderer, MediaTypeChecks) {
  AM_MEDIA_TYPE mt = {};
  mt.majortype = MEDIATYPE_Video;
  mt.formattype = FORMAT_VideoInfo;
  EXPECT_EQ(tandro::CheckRendererMediaType(&mt), S_OK);
  mt.subtype = MEDIASUBTYPE_MJPG;  // the subtype is not looked at
  EXPECT_EQ(tandro::CheckRendererMediaType(&mt), S_OK);
  mt.majortype = MEDIATYPE_Audio;
  EXPECT_EQ(tandro::CheckRendererMediaType(&mt), VFW_E_INVALIDMEDIATYPE);
  mt.formattype = FORMAT_WaveFormatEx;
  EXPECT_EQ(tandro::CheckRendererMediaType(&mt), E_INVALIDARG);
}

TEST(GrabRenderer, DeliversIntoTheFrameHandOverAndPassesThroughWhileItIsClosed) {
  HRESULT hr = S_OK;
  auto* r = new tandro::CGrabRenderer(&hr);
  r->NonDelegatingAddRef();
  FakeSample s(16);
  EXPECT_EQ(r->DoRenderSample(&s), S_OK);  // no claim: must not block
  EXPECT_EQ(tandro::FrameHandOver().Kept(), nullptr);

  tandro::FrameHandOver().Open(A);
  std::thread producer([&] { r->DoRenderSample(&s); });
  ASSERT_EQ(tandro::FrameHandOver().WaitReady(A, Never), HandOver::Wait::Ready);
  EXPECT_EQ(tandro::FrameHandOver().Kept(), &s);
  r->OnReleaseWaiters();  // the private graph stops
  producer.join();
  tandro::FrameHandOver().Close(A);
  EXPECT_EQ(s.Refs(), 1);
  r->NonDelegatingRelease();
}

// What the camera delivers is counted whether or not an object takes frames, so a camera whose
// objects are all paused is not taken for a silent one.
TEST(GrabRenderer, EveryFrameTheCameraDeliversIsCountedAlsoWhileNoObjectTakesFrames) {
  HRESULT hr = S_OK;
  auto* r = new tandro::CGrabRenderer(&hr);
  r->NonDelegatingAddRef();
  FakeSample s(16);
  HandOver& h = tandro::FrameHandOver();
  const uint64_t before = h.Delivered();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r->DoRenderSample(&s), S_OK);  // no claim held
  EXPECT_EQ(h.Delivered(), before + 3);
  h.Open(A);
  std::thread producer([&] { r->DoRenderSample(&s); });
  ASSERT_EQ(h.WaitReady(A, Never), HandOver::Wait::Ready);
  h.Take(A).Reset();
  producer.join();
  h.Close(A);  // the object pauses
  EXPECT_EQ(r->DoRenderSample(&s), S_OK);
  EXPECT_EQ(h.Delivered(), before + 5);
  EXPECT_EQ(s.Refs(), 1);
  r->NonDelegatingRelease();
}

// A flush releases the renderer's wait; the frames after it are handed over as before, each one
// holding the camera until it was taken.
TEST(GrabRenderer, AFrameAfterAFlushWaitsForItsConsumerAgain) {
  HRESULT hr = S_OK;
  auto* r = new tandro::CGrabRenderer(&hr);
  r->NonDelegatingAddRef();
  r->InputPinObject()->BeginFlush();
  r->InputPinObject()->EndFlush();
  tandro::FrameHandOver().Open(A);
  FakeSample s(16);
  Waiter waiter(tandro::FrameHandOver(), A);
  ASSERT_TRUE(waiter.Started());
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    r->DoRenderSample(&s);
    returned = true;
  });
  ASSERT_EQ(waiter.Result(), HandOver::Wait::Ready);
  Sleep(50);
  EXPECT_FALSE(returned) << "the flush's release was left for the frames after it";
  tandro::FrameHandOver().Take(A).Reset();
  producer.join();
  tandro::FrameHandOver().Close(A);
  r->NonDelegatingRelease();
}

}  // namespace
