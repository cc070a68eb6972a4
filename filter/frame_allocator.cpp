/*
 * Hands out a fixed set of IMediaSample buffers and waits for a free one on an SRW lock and
 * condition variable. Commit builds cBuffers Samples, each owned by samples_ and listed in free_
 * while available. GetBuffer takes one from free_ along with an allocator reference. A Sample's
 * last Release calls ReleaseBuffer, which puts it back, wakes a waiter and drops that reference.
 * Buffers are destroyed only once decommitted with every sample back.
 */
#include "frame_allocator.h"

#include <dshow.h>

#include <cstdint>
#include <new>

#include "lock.h"
#include "media_type.h"

namespace tandro {

using qel::dshow::MediaType;
using qel::dshow::SrwGuard;

// A buffer of the allocator. Its last Release hands it back instead of deleting it.
class FrameAllocator::Sample final : public qel::dshow::InterfaceList<IMediaSample> {
 public:
  // Allocates cbPrefix + cbBuffer + cbAlign bytes: rounding the data start up adds at most cbAlign
  // - 1, so cbBuffer bytes still fit after it.
  Sample(FrameAllocator* owner, const ALLOCATOR_PROPERTIES& props)
      : owner_(owner),
        storage_(new BYTE[static_cast<size_t>(props.cbPrefix + props.cbBuffer + props.cbAlign)]),
        size_(props.cbBuffer) {
    // The data starts aligned after the prefix.
    uintptr_t p =
        reinterpret_cast<uintptr_t>(storage_.get()) + static_cast<uintptr_t>(props.cbPrefix);
    uintptr_t align = static_cast<uintptr_t>(props.cbAlign);
    // Rounds up to a multiple of align: with p = 0x1003 and align 16, (0x1003 + 15) / 16 * 16 =
    // 0x1010; align 1 leaves p as is. SetProperties only accepts a positive power of two for
    // align.
    data_ = reinterpret_cast<BYTE*>((p + align - 1) / align * align);
  }

  // Made ready for GetBuffer's caller: one reference, no times, flags or type, every byte valid.
  void Prepare(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    refs_ = 1;
    timed_ = stopped_ = mediaTimed_ = false;
    sync_ = preroll_ = discontinuity_ = false;
    type_.Clear();
    actual_ = size_;
    SetTime(start, stop);
  }

  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // refs_ is atomic, so AddRef and Release may run on different threads; only the thread whose
    // decrement reaches zero returns the sample.
    ULONG n = --refs_;
    // Nothing of this object is touched after it went back: the allocator may free it.
    if (n == 0) owner_->ReleaseBuffer(this);
    return n;
  }

  STDMETHODIMP GetPointer(BYTE** p) override {
    if (!p) return E_POINTER;
    *p = data_;
    return S_OK;
  }
  STDMETHODIMP_(long) GetSize() override { return size_; }
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    if (!start || !stop) return E_POINTER;
    if (!timed_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    // Only a start time was set: stop is reported as start + 1, with the VFW_S_NO_STOP_TIME
    // success code.
    if (!stopped_) {
      *stop = start_ + 1;
      return VFW_S_NO_STOP_TIME;
    }
    *stop = stop_;
    return S_OK;
  }
  STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    // A null start clears both times, even when stop is given.
    timed_ = start != nullptr;
    stopped_ = timed_ && stop != nullptr;
    if (timed_) start_ = *start;
    if (stopped_) stop_ = *stop;
    return S_OK;
  }
  STDMETHODIMP IsSyncPoint() override { return sync_ ? S_OK : S_FALSE; }
  STDMETHODIMP SetSyncPoint(BOOL b) override {
    sync_ = b != FALSE;
    return S_OK;
  }
  STDMETHODIMP IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL b) override {
    preroll_ = b != FALSE;
    return S_OK;
  }
  STDMETHODIMP_(long) GetActualDataLength() override { return actual_; }
  STDMETHODIMP SetActualDataLength(long n) override {
    // Accepts 0 through the buffer size; with size_ 1000, both 1001 and -1 fail.
    if (n < 0 || n > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = n;
    return S_OK;
  }
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** mt) override {
    if (!mt) return E_POINTER;
    *mt = nullptr;
    if (!type_.Valid()) return S_FALSE;
    *mt = qel::dshow::CreateMediaType(type_.Get());
    return *mt ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* mt) override {
    if (mt)
      type_ = *mt;
    else
      type_.Clear();
    return S_OK;
  }
  STDMETHODIMP IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL b) override {
    discontinuity_ = b != FALSE;
    return S_OK;
  }
  STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* stop) override {
    if (!start || !stop) return E_POINTER;
    if (!mediaTimed_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *stop = mediaStop_;
    return S_OK;
  }
  STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* stop) override {
    mediaTimed_ = start && stop;
    if (mediaTimed_) {
      mediaStart_ = *start;
      mediaStop_ = *stop;
    }
    return S_OK;
  }

 private:
  FrameAllocator* owner_;
  std::unique_ptr<BYTE[]> storage_;
  BYTE* data_ = nullptr;
  long size_;
  std::atomic<ULONG> refs_{0};
  long actual_ = 0;
  REFERENCE_TIME start_ = 0, stop_ = 0;
  LONGLONG mediaStart_ = 0, mediaStop_ = 0;
  bool timed_ = false, stopped_ = false, mediaTimed_ = false;
  bool sync_ = false, preroll_ = false, discontinuity_ = false;
  MediaType type_;
};

FrameAllocator::FrameAllocator() = default;
FrameAllocator::~FrameAllocator() = default;

STDMETHODIMP FrameAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                           ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  SrwGuard lock(&lock_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  if (!samples_.empty()) return VFW_E_BUFFERS_OUTSTANDING;
  long align = request->cbAlign;
  // Power-of-two test: 16 & 15 is 0 and passes, 12 & 11 is 8 and fails; zero and negatives fail
  // first.
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  // A request for zero or fewer buffers gets one.
  props_.cBuffers = request->cBuffers > 0 ? request->cBuffers : 1;
  props_.cbBuffer = request->cbBuffer;
  props_.cbAlign = align;
  props_.cbPrefix = request->cbPrefix;
  propsSet_ = true;
  *actual = props_;
  return S_OK;
}

STDMETHODIMP FrameAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  SrwGuard lock(&lock_);
  *props = props_;
  return S_OK;
}

STDMETHODIMP FrameAllocator::Commit() {
  SrwGuard lock(&lock_);
  if (!propsSet_) return VFW_E_SIZENOTSET;
  if (committed_) return S_OK;
  // Samples still out from before the last Decommit are used again.
  if (samples_.empty()) {
    try {
      for (long i = 0; i < props_.cBuffers; ++i) {
        samples_.push_back(std::make_unique<Sample>(this, props_));
        free_.push_back(samples_.back().get());
      }
    } catch (const std::bad_alloc&) {
      samples_.clear();
      free_.clear();
      return E_OUTOFMEMORY;
    }
  }
  committed_ = true;
  return S_OK;
}

STDMETHODIMP FrameAllocator::Decommit() {
  {
    SrwGuard lock(&lock_);
    // Samples still out keep the buffers alive; FreeIfIdle frees them now only when all are back,
    // otherwise the last ReleaseBuffer does.
    committed_ = false;
    FreeIfIdle();
  }
  // Every waiter in GetBuffer wakes, sees committed_ false and returns VFW_E_NOT_COMMITTED.
  WakeAllConditionVariable(&returned_);
  return S_OK;
}

STDMETHODIMP FrameAllocator::GetBuffer(IMediaSample** out, REFERENCE_TIME* start,
                                       REFERENCE_TIME* stop, DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Sample* sample = nullptr;
  {
    SrwGuard lock(&lock_);
    for (;;) {
      if (!committed_) return VFW_E_NOT_COMMITTED;
      if (!free_.empty()) break;
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      // Releases lock_ while asleep and retakes it on waking; the loop rechecks committed_ and
      // free_, since a wake may be spurious or come from Decommit.
      SleepConditionVariableSRW(&returned_, &lock_, INFINITE, 0);
    }
    sample = free_.back();
    free_.pop_back();
    sample->Prepare(start, stop);
  }
  // Each sample out keeps the allocator.
  AddRef();
  *out = sample;
  return S_OK;
}

STDMETHODIMP FrameAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  {
    SrwGuard lock(&lock_);
    Sample* mine = nullptr;
    // A sample not built by this allocator is refused with E_INVALIDARG.
    for (const auto& s : samples_)
      if (static_cast<IMediaSample*>(s.get()) == sample) mine = s.get();
    if (!mine) return E_INVALIDARG;
    free_.push_back(mine);
    // When decommitted and this was the last sample out, the returned sample itself is destroyed
    // here.
    FreeIfIdle();
  }
  WakeConditionVariable(&returned_);
  // Drops the reference GetBuffer took, after the lock is released; it may be the allocator's
  // last.
  Release();
  return S_OK;
}

long FrameAllocator::Outstanding() const {
  SrwGuard lock(&lock_);
  return static_cast<long>(samples_.size() - free_.size());
}

void FrameAllocator::FreeIfIdle() {
  if (committed_ || free_.size() != samples_.size()) return;
  free_.clear();
  samples_.clear();
}

}  // namespace tandro
