// The grab renderers' allocator: IMemAllocator's rules for properties, commit and decommit, waits
// for a free buffer that decommit ends, samples that outlive a decommit, and samples that come
// back reset.
#include <gtest/gtest.h>

#include <dshow.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "com_ptr.h"
#include "frame_allocator.h"
#include "grab_renderers.h"

using qel::dshow::ComPtr;
using tandro::FrameAllocator;

namespace {

// Builds the properties SetProperties is asked for. The prefix defaults to 0, and every field that
// is not set stays zero.
ALLOCATOR_PROPERTIES Props(long buffers, long size, long align, long prefix = 0) {
  ALLOCATOR_PROPERTIES p = {};
  p.cBuffers = buffers;
  p.cbBuffer = size;
  p.cbAlign = align;
  p.cbPrefix = prefix;
  return p;
}

// Holds one allocator as a raw pointer, for Outstanding, and as an IMemAllocator. The raw pointer
// stays valid while `a` holds the object. The constructor sets properties and commits, and a
// failure is only recorded, so later steps still run.
struct Allocator {
  FrameAllocator* raw = new FrameAllocator();
  ComPtr<IMemAllocator> a = ComPtr<IMemAllocator>::Attach(raw);
  explicit Allocator(ALLOCATOR_PROPERTIES want) {
    ALLOCATOR_PROPERTIES got = {};
    EXPECT_EQ(a->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(a->Commit(), S_OK);
  }
  // A failed GetBuffer is recorded and returns an empty sample, so the caller goes on with a null
  // pointer.
  ComPtr<IMediaSample> Get(DWORD flags = 0) {
    ComPtr<IMediaSample> s;
    EXPECT_EQ(a->GetBuffer(s.Put(), nullptr, nullptr, flags), S_OK);
    return s;
  }
};

TEST(FrameAllocator, PropertiesAndCommitRules) {
  struct Case {
    ALLOCATOR_PROPERTIES want;
    HRESULT hr;
    long buffers;
  } cases[] = {
      {Props(3, 1000, 16), S_OK, 3},          {Props(0, 1000, 1), S_OK, 1},  // at least one buffer
      {Props(2, 1000, 0), VFW_E_BADALIGN, 0}, {Props(2, 1000, 12), VFW_E_BADALIGN, 0},
      {Props(2, -1, 4), E_INVALIDARG, 0},
  };
  // Each case gets a fresh allocator, so no case sees another's properties or commit state.
  for (const Case& c : cases) {
    ComPtr<IMemAllocator> a = ComPtr<IMemAllocator>::Attach(new FrameAllocator());
    ALLOCATOR_PROPERTIES want = c.want, got = {};
    ASSERT_EQ(a->SetProperties(&want, &got), c.hr) << c.want.cBuffers << " " << c.want.cbAlign;
    // A rejected SetProperties leaves no size set, so Commit must fail with VFW_E_SIZENOTSET.
    if (c.hr != S_OK) {
      EXPECT_EQ(a->Commit(), VFW_E_SIZENOTSET);
      continue;
    }
    // The count comes back as asked, except that Props(0, 1000, 1) is raised to 1 buffer.
    EXPECT_EQ(got.cBuffers, c.buffers);
    EXPECT_EQ(got.cbBuffer, c.want.cbBuffer);
    ComPtr<IMediaSample> s;
    EXPECT_EQ(a->GetBuffer(s.Put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(a->Commit(), S_OK);
    // The commit rules run in order: GetBuffer fails before Commit, and SetProperties fails while
    // committed. After Decommit, with no sample out, SetProperties works again.
    EXPECT_EQ(a->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);
    EXPECT_EQ(a->Decommit(), S_OK);
    EXPECT_EQ(a->SetProperties(&want, &got), S_OK);
  }
}

TEST(FrameAllocator, BuffersAreAlignedAfterThePrefixAndHoldTheirSize) {
  // This asks for 2 buffers of 1001 bytes, aligned to 64, with an 8-byte prefix. The pointer a
  // sample hands out lies past the prefix, sits on a 64-byte boundary, and its data length starts
  // at the full 1001.
  Allocator al(Props(2, 1001, 64, 8));
  ComPtr<IMediaSample> s = al.Get();
  BYTE* p = nullptr;
  ASSERT_EQ(s->GetPointer(&p), S_OK);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  EXPECT_EQ(s->GetSize(), 1001);
  EXPECT_EQ(s->GetActualDataLength(), 1001);
  // The writes at p[-8] and p[1000] touch the first prefix byte and the last data byte, so both
  // must lie inside the buffer's own memory.
  p[-8] = 1;  // the prefix is the buffer's own
  p[1000] = 2;
  EXPECT_EQ(s->SetActualDataLength(1002), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(10), S_OK);
  EXPECT_EQ(s->GetActualDataLength(), 10);
}

TEST(FrameAllocator, GetBufferWaitsForAReleaseOrAnswersAtOnceWithNoWait) {
  // A single buffer means one held sample empties the pool.
  Allocator al(Props(1, 16, 1));
  ComPtr<IMediaSample> first = al.Get();
  ComPtr<IMediaSample> none;
  EXPECT_EQ(al.a->GetBuffer(none.Put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    ComPtr<IMediaSample> s;
    EXPECT_EQ(al.a->GetBuffer(s.Put(), nullptr, nullptr, 0), S_OK);
    got = true;
  });
  // After 50 ms the waiter has had time to reach its wait, so a false `got` shows GetBuffer
  // blocked and did not fail.
  Sleep(50);
  EXPECT_FALSE(got);
  EXPECT_EQ(al.raw->Outstanding(), 1);
  // Releasing `first` returns the only buffer and wakes the waiter. Its sample dies at the end of
  // the lambda, which is why Outstanding is 0 after the join.
  first.Reset();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(al.raw->Outstanding(), 0);
}

TEST(FrameAllocator, DecommitReleasesAWaitingGetBufferAtOnce) {
  Allocator al(Props(1, 16, 1));
  ComPtr<IMediaSample> held = al.Get();
  HRESULT hr = S_OK;
  std::thread waiter([&] {
    ComPtr<IMediaSample> s;
    hr = al.a->GetBuffer(s.Put(), nullptr, nullptr, 0);
  });
  Sleep(50);
  // Decommit must wake the blocked GetBuffer in under 250 ms and make it fail with
  // VFW_E_NOT_COMMITTED, not leave it waiting.
  const ULONGLONG before = GetTickCount64();
  al.a->Decommit();
  waiter.join();
  EXPECT_LT(GetTickCount64() - before, 250u);
  EXPECT_EQ(hr, VFW_E_NOT_COMMITTED);
}

// A sample still out when its allocator is decommitted and let go keeps its buffer, and going back
// it takes the allocator with it.
TEST(FrameAllocator, ASampleOutlivesDecommitAndTheAllocatorsLastOutsideReference) {
  // `held` is declared outside the block, so it outlives the Allocator's ComPtr.
  ComPtr<IMediaSample> held;
  {
    Allocator al(Props(2, 32, 1));
    held = al.Get();
    al.a->Decommit();
    ALLOCATOR_PROPERTIES want = Props(2, 32, 1), got = {};
    EXPECT_EQ(al.a->SetProperties(&want, &got), VFW_E_BUFFERS_OUTSTANDING);
    // Committed again, the allocator hands out the buffers it still has.
    ASSERT_EQ(al.a->Commit(), S_OK);
    ComPtr<IMediaSample> other = al.Get();
    EXPECT_NE(other.Get(), held.Get());
    al.a->Decommit();
  }
  BYTE* p = nullptr;
  // Once the block has ended, the buffer of 32 bytes must still be writable up to its last byte,
  // 31.
  ASSERT_EQ(held->GetPointer(&p), S_OK);
  p[31] = 7;
  held.Reset();  // frees the buffer and the allocator (a leak or a fault would show here)
}

TEST(FrameAllocator, ASampleComesBackReset) {
  Allocator al(Props(1, 64, 1));
  {
    ComPtr<IMediaSample> s = al.Get();
    // Every sample property is set away from its default, so the next GetBuffer can show that each
    // one was reset.
    REFERENCE_TIME start = 10, stop = 20;
    LONGLONG ms = 1, me = 2;
    EXPECT_EQ(s->SetTime(&start, &stop), S_OK);
    EXPECT_EQ(s->SetMediaTime(&ms, &me), S_OK);
    s->SetSyncPoint(TRUE);
    s->SetPreroll(TRUE);
    s->SetDiscontinuity(TRUE);
    s->SetActualDataLength(5);
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_YUY2;
    EXPECT_EQ(s->SetMediaType(&mt), S_OK);
    AM_MEDIA_TYPE* copy = nullptr;
    ASSERT_EQ(s->GetMediaType(&copy), S_OK);
    EXPECT_EQ(copy->subtype, MEDIASUBTYPE_YUY2);
    qel::dshow::DeleteMediaType(copy);
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(s->GetTime(&a, &b), S_OK);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    // With a null stop time, GetTime reports VFW_S_NO_STOP_TIME.
    EXPECT_EQ(s->SetTime(&start, nullptr), S_OK);
    EXPECT_EQ(s->GetTime(&a, &b), VFW_S_NO_STOP_TIME);
  }
  REFERENCE_TIME start = 30, stop = 40;
  ComPtr<IMediaSample> s;
  // The single buffer comes back stamped with the times passed to GetBuffer. Every other property
  // is back at its default: the flags are off, the length is the full 64, there are no media
  // times, and there is no media type.
  ASSERT_EQ(al.a->GetBuffer(s.Put(), &start, &stop, 0), S_OK);
  REFERENCE_TIME a = 0, b = 0;
  EXPECT_EQ(s->GetTime(&a, &b), S_OK) << "GetBuffer's times are the sample's";
  EXPECT_EQ(a, 30);
  EXPECT_EQ(b, 40);
  LONGLONG ms = 0, me = 0;
  EXPECT_EQ(s->GetMediaTime(&ms, &me), VFW_E_MEDIA_TIME_NOT_SET);
  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(s->IsPreroll(), S_FALSE);
  EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
  EXPECT_EQ(s->GetActualDataLength(), 64);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
  EXPECT_EQ(type, nullptr);
}

TEST(FrameAllocator, TheGrabRenderersOfferIt) {
  HRESULT hr = S_OK;
  // The renderer starts with no reference of its own. NonDelegatingAddRef takes one, and
  // NonDelegatingRelease at the end gives it back, after the allocator has been reset.
  auto* r = new tandro::CGrabRenderer(&hr);
  r->NonDelegatingAddRef();
  ComPtr<IMemAllocator> a;
  ASSERT_EQ(r->InputPinObject()->GetAllocator(a.Put()), S_OK);
  EXPECT_NE(dynamic_cast<FrameAllocator*>(a.Get()), nullptr);
  ALLOCATOR_PROPERTIES want = Props(3, 64, 16), got = {};
  EXPECT_EQ(a->SetProperties(&want, &got), S_OK);
  a.Reset();
  r->NonDelegatingRelease();
}

}  // namespace
