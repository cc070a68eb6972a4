/*
 * Implements the virtual camera's source filter. Creating an object makes it the module's current
 * filter, and the first object also creates the VideoDevice that all objects share through g_pVD.
 * Destruction clears the device and frees it only when FilterDestroyed returns true. Run, Pause
 * and Stop open and close the hand-overs through which the private graph reaches the pins'
 * streaming threads, and they start or stop that graph. Effect and snapshot settings go to the
 * capture pin. A trigger request through SetMode starts the still thread only when none is marked
 * running.
 */
#include "tandro_filter.h"

#include <shlobj.h>
#include <shellapi.h>

#include <memory>
#include <new>
#include <thread>

#include "build_identity.h"
#include "graph_helpers.h"
#include "hand_over.h"
#include "host_checks.h"
#include "module_state.h"
#include "still_trigger.h"
#include "tandro_still_pin.h"
#include "tandro_stream.h"
#include "video_device.h"

namespace tandro {

using qel::dshow::AutoLock;
using qel::dshow::ComPtr;

namespace {
// Owns g_pVD; the device lives while any filter object of the module does.
std::unique_ptr<VideoDevice> g_device;
}  // namespace

// The object becomes the current filter only after its constructor has run, so the constructor
// still sees the earlier object in g_pFilter, which the reattach check needs.
qel::dshow::UnknownBase* CTandro::CreateInstance(IUnknown* outer, HRESULT* hr) {
  auto* f = new (std::nothrow) CTandro(outer, hr);
  if (!f) {
    if (hr) *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> m(ModuleMutex());
  g_pFilter = f;
  return f;
}

CTandro::CTandro(IUnknown* outer, HRESULT* hr) : SourceFilter(L"", outer, CLSID_Tandro) {
  AutoLock lock(&stateLock_);
  FilterCreated();
  std::lock_guard<std::recursive_mutex> m(ModuleMutex());
  // Before the device exists: its format lists follow the host rule.
  g_restrictedHost = IsRestrictedHost() ? 1 : 0;
  // Only the first object creates the device; later objects reuse it, and its source is
  // initialized only when it has none yet.
  if (!g_pVD) {
    g_device = std::make_unique<VideoDevice>();
    g_pVD = g_device.get();
  }
  if (IsReattachHost() && g_pFilter) {
    // The earlier object loses the camera; it is not released here, as nothing here owns it.
    if (g_pCTandroStream) g_pCTandroStream->BreakConnect();
    g_pFilter = nullptr;
  }
  if (!g_pVD->HasSource()) g_pVD->InitVideoDevice();
  StillTriggerRunning = 0;
  // Created first, so the capture pin is pin 0, which is the pin CaptureStream reads.
  new CTandroStream(hr, this);  // the source filter owns its pins
  if (kHasStillPinSupport && g_pVD->HasStillPin) new CTandroStreamStillPin(hr, this);
}

CTandro::~CTandro() {
  {
    AutoLock lock(&stateLock_);
    // Stopping first, under the state lock, closes the hand-overs and stops the private graph
    // before the device is cleared below.
    if (!IsStopped()) Stop();
  }
  std::lock_guard<std::recursive_mutex> m(ModuleMutex());
  if (g_pVD) g_pVD->ClearVideoDevice();
  if (g_pFilter == this) g_pFilter = nullptr;
  if (FilterDestroyed()) {
    g_pVD = nullptr;
    g_device.reset();
  }
}

HRESULT STDMETHODCALLTYPE CTandro::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  using qel::dshow::GetInterface;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IFilterEffects) return GetInterface(static_cast<IFilterEffects*>(this), ppv);
  if (riid == IID_IDeviceName) return GetInterface(static_cast<IDeviceName*>(this), ppv);
  if (riid == IID_ISnapshotControl) return GetInterface(static_cast<ISnapshotControl*>(this), ppv);
  if (riid == IID_IAMVideoControl) return GetInterface(static_cast<IAMVideoControl*>(this), ppv);
  return SourceFilter::NonDelegatingQueryInterface(riid, ppv);
}

CTandroStream* CTandro::CaptureStream() { return static_cast<CTandroStream*>(GetPin(0)); }

// ---- IMediaFilter ----

STDMETHODIMP CTandro::Run(REFERENCE_TIME start) {
  AutoLock lock(&stateLock_);
  REFERENCE_TIME now = 0;
  if (g_pVD && g_pVD->ReferenceClock) g_pVD->ReferenceClock->GetTime(&now);
  // The graph's stream starts at `start` on its own clock, which may lie ahead of now (Wine's
  // graph starts streams 200 ms late). Frames stamped from now would all be that far ahead of
  // stream time, and a renderer that waits for each frame's time would hold every frame that long.
  ComPtr<IReferenceClock> graphClock = Clock();
  REFERENCE_TIME graphNow = 0;
  // Example: the graph clock reads 10,000,000 and start is 12,000,000, which is 200 ms ahead in
  // 100 ns units, so now moves 2,000,000 later. When start is not ahead, now stays as the device
  // clock read it.
  if (graphClock && SUCCEEDED(graphClock->GetTime(&graphNow)) && start > graphNow) now += start - graphNow;
  g_runClockTime = now;
  g_firstFrameDelivered = 0;
  if (CTandroStream* pin = CaptureStream()) pin->StartRun(now);
  // An open frame hand-over is what lets the capture pin's FillBuffer take frames; all three are
  // opened before the private graph runs.
  FrameHandOver().Open();
  StillHandOver().Open();
  SoftStillPublish().Open();
  if (g_pVD) g_pVD->RunGraph();
  return SourceFilter::Run(start);
}

STDMETHODIMP CTandro::Pause() {
  AutoLock lock(&stateLock_);
  // Only the frame hand-over closes: FillBuffer then waits for it to reopen and delivers nothing
  // meanwhile.
  FrameHandOver().Close();
  return SourceFilter::Pause();
}

STDMETHODIMP CTandro::Stop() {
  AutoLock lock(&stateLock_);
  // Every hand-over lets its waiters go, so the private graph and the pins' threads can stop.
  SoftStillPublish().Close();
  SoftStillHandOver().Close();
  FrameHandOver().Close();
  StillHandOver().Close();
  if (g_pVD) g_pVD->StopGraph();
  return SourceFilter::Stop();
}

STDMETHODIMP CTandro::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = State();
  // When paused, a live source has nothing to cue, so it reports VFW_S_CANT_CUE along with the
  // state.
  return *state == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

// ---- ISpecifyPropertyPages ----

STDMETHODIMP CTandro::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // cElems stays 0 until the allocation succeeds; the caller frees pElems with CoTaskMemFree.
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->cElems = 2;
  pages->pElems[0] = CLSID_ProcAmpPropertyPage;
  pages->pElems[1] = CLSID_CameraControlPropertyPage;
  return S_OK;
}

// ---- IFilterEffects, IDeviceName, ISnapshotControl ----

STDMETHODIMP CTandro::ShowDevicePropertyPage(HWND owner) {
  if (g_pVD) ShowFilterPropertyFrame(owner, g_pVD->Source());
  return S_OK;
}

STDMETHODIMP CTandro::GetDeviceName(std::wstring* name) {
  if (name && g_pVD) *name = g_pVD->deviceName;
  return S_OK;
}

// Runs stmt only when the capture pin exists. Otherwise setters change nothing and getters leave
// their outputs untouched, and each caller still returns S_OK.
#define QEL_WITH_PIN(stmt)                  \
  do {                                      \
    if (CTandroStream* p = CaptureStream()) { \
      stmt;                                 \
    }                                       \
  } while (0)

STDMETHODIMP CTandro::SetMirror(int32_t v) { QEL_WITH_PIN(p->mirror = v); return S_OK; }
STDMETHODIMP CTandro::SetFlip(int32_t v) { QEL_WITH_PIN(p->flip = v); return S_OK; }
STDMETHODIMP CTandro::GetMirror(int32_t* v) { QEL_WITH_PIN(if (v) *v = p->mirror); return S_OK; }
STDMETHODIMP CTandro::GetFlip(int32_t* v) { QEL_WITH_PIN(if (v) *v = p->flip); return S_OK; }
STDMETHODIMP CTandro::SetRGBGain(uint8_t r, uint8_t g, uint8_t b) {
  QEL_WITH_PIN(p->redGain = r; p->greenGain = g; p->blueGain = b);
  return S_OK;
}
STDMETHODIMP CTandro::GetRGBGain(uint8_t* r, uint8_t* g, uint8_t* b) {
  QEL_WITH_PIN(if (r) *r = p->redGain; if (g) *g = p->greenGain; if (b) *b = p->blueGain);
  return S_OK;
}
STDMETHODIMP CTandro::SetWhiteBalanceEnable(int32_t v) { QEL_WITH_PIN(p->whiteBalanceEnable = v); return S_OK; }
STDMETHODIMP CTandro::GetWhiteBalanceEnable(int32_t* v) {
  QEL_WITH_PIN(if (v) *v = p->whiteBalanceEnable);
  return S_OK;
}
STDMETHODIMP CTandro::RequestSnapshot() { QEL_WITH_PIN(p->snapshotRequest = 1); return S_OK; }
STDMETHODIMP CTandro::SetResizeType(int32_t v) { QEL_WITH_PIN(p->resizeType = v); return S_OK; }
STDMETHODIMP CTandro::GetResizeType(int32_t* v) { QEL_WITH_PIN(if (v) *v = p->resizeType); return S_OK; }

#undef QEL_WITH_PIN

STDMETHODIMP CTandro::OpenSnapshotFolder() {
  wchar_t path[MAX_PATH] = {};
  // A failed folder lookup opens nothing, and the call still returns S_OK.
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, path)))
    ShellExecuteW(GetDesktopWindow(), L"explore", path, nullptr, nullptr, SW_SHOWNORMAL);
  return S_OK;
}

STDMETHODIMP CTandro::MaxSnapshot() { return S_OK; }

STDMETHODIMP CTandro::StillSnapshot() {
  // Goes straight to the device's hardware trigger, without the still thread that SetMode starts.
  if (g_pVD) g_pVD->TriggerHardwareStill();
  return S_OK;
}

// ---- IAMVideoControl ----

STDMETHODIMP CTandro::SetMode(IPin*, long mode) {
  AutoLock lock(&stateLock_);
  // The flag is checked and set under stateLock_, so two trigger requests cannot start two
  // threads. The thread sets the flag back to 0 when it ends, and a failed start resets it here,
  // so a later trigger can try again. Other modes are accepted and ignored.
  if (mode == VideoControlFlag_Trigger && StillTriggerRunning == 0) {
    StillTriggerRunning = 1;
    if (!StartStillTriggerThread(this)) StillTriggerRunning = 0;
  }
  return S_OK;
}

}  // namespace tandro
