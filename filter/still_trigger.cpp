#include "still_trigger.h"

// The standard headers before dshow.h, whose strsafe.h hides the wide printf functions.
#include <string>
#include <thread>

#include <windows.h>
#include <objbase.h>

#include <thread>

#include "com_ptr.h"
#include "format_list.h"
#include "hand_over.h"
#include "module_state.h"
#include "tandro_filter.h"
#include "unique_handle.h"
#include "video_device.h"

namespace tandro {

using qel::dshow::AutoLock;
using qel::dshow::ComPtr;

namespace {

// How long the software still may keep the camera at the still format.
constexpr DWORD kSoftStillBoundMs = 2000;

// COM for a thread the filter starts, undone when the thread ends.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

// The worker: skips samples without data and the first usable one, publishes the second.
void SoftStillWorker(HANDLE abort, HANDLE done) {
  struct Done {
    HANDLE h;
    ~Done() { SetEvent(h); }
  } signalDone{done};
  ComScope com;
  HandOver& frames = SoftStillHandOver();
  HandOver& publish = SoftStillPublish();
  int usable = 0;
  auto aborted = [abort] { return WaitForSingleObject(abort, 0) == WAIT_OBJECT_0; };
  while (!aborted()) {
    if (frames.WaitReady(aborted) != HandOver::Wait::Ready) return;
    ComPtr<IMediaSample> s = frames.Take();
    BYTE* data = nullptr;
    bool hasData = s && SUCCEEDED(s->GetPointer(&data)) && data && s->GetActualDataLength() > 0;
    if (hasData && ++usable == 2) {
      publish.Publish(s.Get(), abort);
      s.Reset();
      frames.SignalConsumed();
      return;
    }
    s.Reset();
    frames.SignalConsumed();
  }
}

}  // namespace

bool StartStillTriggerThread(CTandro* filter) {
  ComPtr<IBaseFilter> keep(static_cast<IBaseFilter*>(filter));
  try {
    std::thread([keep] {
      ComScope com;
      StillTriggerThread(static_cast<CTandro*>(keep.Get()));
    }).detach();
  } catch (...) {
    return false;
  }
  return true;
}

void StillTriggerThread(CTandro* filter) {
  VideoDevice* device = g_pVD;
  if (device && device->HasStillPin)
    filter->StillSnapshot();
  else
    SoftwareStillCapture(filter);
  filter->StillTriggerRunning = 0;
}

void SoftwareStillCapture(CTandro* filter) {
  AutoLock lock(filter->StateLock());
  VideoDevice* device = g_pVD;
  if (!device || !device->HasSource() || !filter->IsRunning()) return;
  // The still format: the largest still record, else the current capture format.
  LONG w = device->captureWidth, h = device->captureHeight;
  GUID subtype = device->captureSubtype;
  if (device->stillFormats.size() > static_cast<size_t>(kPlaceholderRecords)) {
    const FormatRecord& r = device->stillFormats.back();
    w = r.width;
    h = r.height;
    subtype = r.subtype;
  }
  UniqueHandle abort(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!abort.Valid() || !done.Valid()) return;
  HandOver& frames = SoftStillHandOver();
  frames.Open();
  HANDLE abortHandle = abort.Get();
  std::thread worker(SoftStillWorker, abortHandle, done.Get());
  if (SUCCEEDED(device->RenderSoftwareStill(w, h, subtype))) device->RunGraph();
  WaitForSingleObject(done.Get(), kSoftStillBoundMs);
  SetEvent(abortHandle);
  frames.Close();
  worker.join();
  device->RenderCapture(device->captureWidth, device->captureHeight, device->captureSubtype);
  if (filter->IsRunning()) device->RunGraph();
}

}  // namespace tandro
