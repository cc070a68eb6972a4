// The frame hand-over between a renderer and the pins: one reference per kept sample, claims of
// several filter objects, every wait released when the last claim goes, consumption as a scope.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_sample.h"
#include "grab_renderers.h"
#include "hand_over.h"

using tandro::HandOver;

namespace {

// Never is the stop test for WaitReady, and it never asks to stop, so the wait ends only as Ready
// or Closed.
auto Never = [] { return false; };
// The addresses of two separate ints stand as the identities of two filter objects that claim the
// hand-over.
const int kFirstObject = 1, kSecondObject = 2;
const void* const A = &kFirstObject;
const void* const B = &kSecondObject;

// An abort event that is set, so Publish does not wait.
struct NoWait {
  // The event is manual-reset and starts signalled, so a Publish given it never blocks.
  HANDLE h = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ~NoWait() { CloseHandle(h); }
};

TEST(HandOver, ClosedHandOverKeepsNothingAndDoesNotBlock) {
  HandOver h;
  FakeSample s(16);
  h.Publish(&s, nullptr);  // returns at once: nothing waits on a closed hand-over
  EXPECT_EQ(h.Kept(), nullptr);
  // The sample keeps only its starting reference, because a closed hand-over takes none.
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, SameSampleKeptTwiceIsReferencedOnce) {
  HandOver h;
  h.Open(A);
  FakeSample s(16);
  NoWait abort;
  h.Publish(&s, abort.h);
  h.Publish(&s, abort.h);
  // The second Publish of the same sample adds no reference, so the count is 1 plus the one kept.
  EXPECT_EQ(s.Refs(), 2);
  {
    // Take moves the kept sample out, so Kept turns null. Leaving the scope drops the hand-over's
    // reference.
    HandOver::Taken taken = h.Take();
    EXPECT_EQ(taken.Get(), &s);
    EXPECT_EQ(h.Kept(), nullptr);
  }
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, ConsumerTakesWhatTheProducerPublishedAndReleasesItByLeavingTheScope) {
  HandOver h;
  h.Open(A);
  FakeSample s(16);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    // With a null abort event, Publish returns only once its frame has been consumed.
    h.Publish(&s, nullptr);
    returned = true;
  });
  ASSERT_EQ(h.WaitReady(Never), HandOver::Wait::Ready);
  {
    HandOver::Taken taken = h.Take();
    EXPECT_EQ(taken.Get(), &s);
    Sleep(50);
    EXPECT_FALSE(returned) << "the producer went on before the frame was consumed";
  }
  // The join can only finish after `taken` has been destroyed at the end of the block.
  producer.join();
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, TakingNothingDoesNotReleaseTheNextProducer) {
  HandOver h;
  h.Open(A);
  { HandOver::Taken nothing = h.Take(); }  // no sample: no consumed signal may be left behind
  FakeSample s(16);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    h.Publish(&s, nullptr);
    returned = true;
  });
  // If the empty Take had left a consumed signal, the producer would already have returned by now.
  // Take().Reset() is the real consumption that frees it.
  ASSERT_EQ(h.WaitReady(Never), HandOver::Wait::Ready);
  Sleep(50);
  EXPECT_FALSE(returned);
  h.Take().Reset();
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
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    h.Publish(&s, nullptr);
    returned = true;
  });
  ASSERT_EQ(h.WaitReady(Never), HandOver::Wait::Ready);
  HandOver::Wait second = HandOver::Wait::Ready;
  // This second consumer waits for a frame that never comes, and only the last Close can end its
  // wait.
  std::thread consumer([&] { second = h.WaitReady(Never); });
  Sleep(50);
  EXPECT_FALSE(returned);
  // Closing the last claim releases the blocked producer, ends the waiting consumer with Closed,
  // and drops the kept sample.
  h.Close(A);
  producer.join();
  consumer.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(second, HandOver::Wait::Closed);
  EXPECT_FALSE(h.IsOpen());
  EXPECT_EQ(s.Refs(), 1) << "the kept sample must go with the last claim";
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
  // The ready signal from before the Close was cleared on reopening. The consumer therefore waits
  // the full 250 ms and ends only through its stop test.
  std::thread consumer([&] { result = h.WaitReady([&] { return stop.load(); }); });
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
  // `stop` may already be set before the consumer starts waiting. Either way the result is
  // Stopping, and stopping leaves A's claim in place.
  std::thread consumer([&] { result = h.WaitReady([&] { return stop.load(); }); });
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
  // The event is manual-reset and starts unset, so the producer blocks until SetEvent, even though
  // its frame is never taken.
  HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread producer([&] { h.Publish(&s, abort); });
  ASSERT_EQ(h.WaitReady(Never), HandOver::Wait::Ready);
  SetEvent(abort);
  producer.join();
  h.Close(A);
  EXPECT_EQ(s.Refs(), 1);
  CloseHandle(abort);
}

TEST(GrabRenderer, MediaTypeChecks) {
  AM_MEDIA_TYPE mt = {};
  mt.majortype = MEDIATYPE_Video;
  mt.formattype = FORMAT_VideoInfo;
  // Only the major type and the format type are checked. Video with VideoInfo passes, audio with
  // VideoInfo gets VFW_E_INVALIDMEDIATYPE, and audio with WaveFormatEx gets E_INVALIDARG.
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
  // FrameHandOver is the shared hand-over the renderer delivers into. While it is closed,
  // DoRenderSample returns S_OK at once.
  EXPECT_EQ(r->DoRenderSample(&s), S_OK);  // no claim: must not block
  EXPECT_EQ(tandro::FrameHandOver().Kept(), nullptr);

  tandro::FrameHandOver().Open(A);
  std::thread producer([&] { r->DoRenderSample(&s); });
  ASSERT_EQ(tandro::FrameHandOver().WaitReady(Never), HandOver::Wait::Ready);
  EXPECT_EQ(tandro::FrameHandOver().Kept(), &s);
  // OnReleaseWaiters frees the producer still blocked in DoRenderSample, whose frame nobody took.
  r->OnReleaseWaiters();  // the private graph stops
  producer.join();
  tandro::FrameHandOver().Close(A);
  EXPECT_EQ(s.Refs(), 1);
  r->NonDelegatingRelease();
}

}  // namespace
