// The frame hand-over between a renderer and a pin: one reference per kept sample, and every wait
// released by closing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_sample.h"
#include "grab_renderers.h"
#include "hand_over.h"

using tandro::HandOver;

namespace {

auto Never = [] { return false; };

TEST(HandOver, ClosedHandOverKeepsNothingAndDoesNotBlock) {
  HandOver h;
  FakeSample s(16);
  h.Publish(&s, nullptr);  // returns at once: nothing waits on a disabled hand-over
  EXPECT_EQ(h.Kept(), nullptr);
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, SameSampleKeptTwiceIsReferencedOnce) {
  HandOver h;
  h.Open();
  FakeSample s(16);
  HANDLE abort = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // so Publish does not wait
  h.Publish(&s, abort);
  h.Publish(&s, abort);
  EXPECT_EQ(s.Refs(), 2);
  {
    auto taken = h.Take();
    EXPECT_EQ(taken.Get(), &s);
    EXPECT_EQ(h.Kept(), nullptr);
  }
  EXPECT_EQ(s.Refs(), 1);
  CloseHandle(abort);
}

TEST(HandOver, ConsumerTakesWhatTheProducerPublished) {
  HandOver h;
  h.Open();
  FakeSample s(16);
  std::thread producer([&] { h.Publish(&s, nullptr); });
  ASSERT_EQ(h.WaitReady(Never), HandOver::Wait::Ready);
  auto taken = h.Take();
  EXPECT_EQ(taken.Get(), &s);
  taken.Reset();
  h.SignalConsumed();
  producer.join();
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, CloseReleasesAWaitingProducerAndDropsTheSample) {
  HandOver h;
  h.Open();
  FakeSample s(16);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    h.Publish(&s, nullptr);
    returned = true;
  });
  ASSERT_EQ(h.WaitReady(Never), HandOver::Wait::Ready);
  Sleep(50);
  EXPECT_FALSE(returned);
  h.Close();
  producer.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(s.Refs(), 1);
}

TEST(HandOver, CloseReleasesAWaitingConsumer) {
  HandOver h;
  h.Open();
  HandOver::Wait result = HandOver::Wait::Ready;
  std::thread consumer([&] { result = h.WaitReady(Never); });
  Sleep(50);
  h.Close();
  consumer.join();
  EXPECT_EQ(result, HandOver::Wait::Closed);
}

TEST(HandOver, AStoppingConsumerLeavesAnOpenHandOver) {
  HandOver h;
  h.Open();
  std::atomic<bool> stop{false};
  HandOver::Wait result = HandOver::Wait::Ready;
  std::thread consumer([&] { result = h.WaitReady([&] { return stop.load(); }); });
  stop = true;
  consumer.join();
  EXPECT_EQ(result, HandOver::Wait::Stopping);
}

TEST(HandOver, AbortReleasesAWaitingProducer) {
  HandOver h;
  h.Open();
  FakeSample s(16);
  HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread producer([&] { h.Publish(&s, abort); });
  ASSERT_EQ(h.WaitReady(Never), HandOver::Wait::Ready);
  SetEvent(abort);
  producer.join();
  h.Close();
  EXPECT_EQ(s.Refs(), 1);
  CloseHandle(abort);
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
  tandro::FrameHandOver().Close();
  EXPECT_EQ(r->DoRenderSample(&s), S_OK);  // no waiter: must not block
  EXPECT_EQ(tandro::FrameHandOver().Kept(), nullptr);

  tandro::FrameHandOver().Open();
  std::thread producer([&] { r->DoRenderSample(&s); });
  ASSERT_EQ(tandro::FrameHandOver().WaitReady(Never), HandOver::Wait::Ready);
  EXPECT_EQ(tandro::FrameHandOver().Kept(), &s);
  r->OnReleaseWaiters();  // the private graph stops
  producer.join();
  tandro::FrameHandOver().Close();
  EXPECT_EQ(s.Refs(), 1);
  r->NonDelegatingRelease();
}

TEST(ImageRenderer, RefusesANullSample) {
  HRESULT hr = S_OK;
  auto* r = new tandro::ImageRenderer(&hr);
  r->NonDelegatingAddRef();
  EXPECT_EQ(r->DoRenderSample(nullptr), E_POINTER);
  r->NonDelegatingRelease();
}

}  // namespace
