// The grab renderers' allocator: the physical camera's samples in the private graph come from it.
// It waits for a free buffer on a condition variable where Wine's allocator waits on a semaphore:
// under Wine every wait on and release of a kernel object is a round trip to its server, and a
// frame would make two of them on top of the application's own allocator.
// Follows IMemAllocator's documented rules: properties only while decommitted with every sample
// back, GetBuffer only while committed, Decommit lets a waiting GetBuffer go at once, and a sample
// still out at Decommit keeps its buffer (and the allocator) until its last Release.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <memory>
#include <vector>

#include "com_unknown.h"

namespace tandro {

class FrameAllocator final : public qel::dshow::ComObject<IMemAllocator> {
 public:
  FrameAllocator();
  ~FrameAllocator() override;

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* props) override;
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                         DWORD flags) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

  // For tests: samples handed out and not yet back.
  long Outstanding() const;

 private:
  class Sample;
  // Under lock_: frees the buffers once decommitted with every sample back.
  void FreeIfIdle();

  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE returned_ = CONDITION_VARIABLE_INIT;  // a sample came back, or Decommit
  ALLOCATOR_PROPERTIES props_ = {};
  bool propsSet_ = false, committed_ = false;
  std::vector<std::unique_ptr<Sample>> samples_;
  std::vector<Sample*> free_;
};

}  // namespace tandro
