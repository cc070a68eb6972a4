#include "tandro_filter.h"

#include <shlobj.h>
#include <shellapi.h>

#include <memory>
#include <new>

#include "build_identity.h"
#include "graph_helpers.h"
#include "hand_over.h"
#include "host_checks.h"
#include "module_state.h"
#include "scope_window.h"
#include "still_trigger.h"
#include "tandro_still_pin.h"
#include "tandro_stream.h"
#include "video_device.h"

namespace tandro {

using qel::dshow::AutoLock;
using qel::dshow::ComPtr;

namespace {
// Owns g_pVD; the device lives while any filter object of the module does (or a re-bind that was
// under way when the last one went) and goes with the last one. The owner itself is never
// destroyed, so the module's unload runs no device teardown (graph stop, COM release, GDI+
// shutdown): what a host leaves at its exit is left to the process's end.
std::shared_ptr<VideoDevice>& DeviceOwner() {
  static auto* owner = new std::shared_ptr<VideoDevice>();
  return *owner;
}
}  // namespace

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
  if (!g_pVD) {
    DeviceOwner() = std::make_shared<VideoDevice>();
    g_pVD = DeviceOwner().get();
  }
  if (IsReattachHost() && g_pFilter) {
    // The earlier object loses the camera; it is not released here, as nothing here owns it.
    if (g_pCTandroStream) g_pCTandroStream->BreakConnect();
    g_pFilter = nullptr;
  }
  g_pVD->BindForNewObject();
  StillTriggerRunning = 0;
  new CTandroStream(hr, this);  // the source filter owns its pins
  if (kHasStillPinSupport && g_pVD->HasStillPin()) new CTandroStreamStillPin(hr, this);
}

CTandro::~CTandro() {
  {
    AutoLock lock(&stateLock_);
    if (!IsStopped()) Stop();
  }
  VideoDevice* device = nullptr;
  {
    std::lock_guard<std::recursive_mutex> m(ModuleMutex());
    device = g_pVD;
  }
  // Only this object's share of the camera goes; other objects may still be connected or run. The
  // device stays while this object counts as live, and its waits are bounded: the module lock is
  // not held across them, so other objects' threads go on meanwhile.
  if (device) {
    device->StopStreaming(this);
    if (CTandroStream* pin = CaptureStream()) device->ReleaseCaptureBranch(pin);
  }
  std::shared_ptr<VideoDevice> last;
  {
    std::lock_guard<std::recursive_mutex> m(ModuleMutex());
    if (g_pFilter == this) g_pFilter = nullptr;
    if (FilterDestroyed()) {
      // The last object: the device goes with its private graph and lets the camera go; a re-bind
      // under way is abandoned and takes the device with it when it ends.
      g_pVD = nullptr;
      last = std::move(DeviceOwner());
      if (last) last->Abandon();
    }
  }
  last.reset();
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

HRESULT CTandro::CurrentStreamTime(REFERENCE_TIME* t) {
  if (SUCCEEDED(StreamTime(t))) return S_OK;
  // No graph clock: the device's clock, with the time spent paused left out.
  REFERENCE_TIME now = 0;
  if (!g_pVD || FAILED(g_pVD->ClockTime(&now))) return E_FAIL;
  *t = now - ownOrigin_;
  return S_OK;
}

STDMETHODIMP CTandro::Run(REFERENCE_TIME start) {
  AutoLock lock(&stateLock_);
  if (IsStopped()) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  bool wasRunning = IsRunning();
  HRESULT hr = SourceFilter::Run(start);
  if (FAILED(hr) || wasRunning) return hr;
  REFERENCE_TIME now = 0;
  if (g_pVD && SUCCEEDED(g_pVD->ClockTime(&now))) ownOrigin_ = now - pausedStreamTime_;
  g_runClockTime = start;
  g_firstFrameDelivered = 0;
  // Only a pin whose stream runs takes frames.
  for (int i = 0; i < GetPinCount(); ++i)
    if (auto* pin = static_cast<COutputPin*>(GetPin(i))) pin->OpenClaim();
  if (g_pVD) {
    int32_t width = 0, height = 0;
    if (CTandroStream* pin = CaptureStream()) pin->GetCurrentSize(&width, &height);
    // The controller, the private graph, the register file and the stored settings, under one
    // bounded wait.
    g_pVD->StartStreaming(this, width);
    if (!scope_) scope_ = std::make_unique<CScopeWindow>(g_pVD);
  }
  if (CTandroStream* pin = CaptureStream()) pin->StartRun();
  return hr;
}

STDMETHODIMP CTandro::Pause() {
  AutoLock lock(&stateLock_);
  if (IsRunning()) {
    if (CTandroStream* pin = CaptureStream()) pin->StopRun();
    FrameHandOver().Close(this);
    REFERENCE_TIME now = 0;
    if (g_pVD && SUCCEEDED(g_pVD->ClockTime(&now))) pausedStreamTime_ = now - ownOrigin_;
  }
  return SourceFilter::Pause();
}

STDMETHODIMP CTandro::Stop() {
  AutoLock lock(&stateLock_);
  if (CTandroStream* pin = CaptureStream()) pin->StopRun();
  // This object's claims go; the hand-overs close (and let every waiter go) with the last claim,
  // so the private graph and the pins' threads can stop.
  FrameHandOver().Close(this);
  StillHandOver().Close(this);
  pausedStreamTime_ = 0;
  if (g_pVD) g_pVD->StopStreaming(this);
  scope_.reset();
  HRESULT hr = SourceFilter::Stop();
  // The streaming thread has ended: no frame is taken any more, and each one taken is saved now.
  if (CTandroStream* pin = CaptureStream()) pin->FinishSnapshots();
  return hr;
}

STDMETHODIMP CTandro::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = State();
  return *state == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

// ---- ISpecifyPropertyPages ----

STDMETHODIMP CTandro::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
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
  if (g_pVD) ShowFilterPropertyFrame(owner, g_pVD->Source().Get());
  return S_OK;
}

STDMETHODIMP CTandro::GetDeviceName(std::wstring* name) {
  if (name && g_pVD) *name = g_pVD->DeviceName();
  return S_OK;
}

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
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, path)))
    ShellExecuteW(GetDesktopWindow(), L"explore", path, nullptr, nullptr, SW_SHOWNORMAL);
  return S_OK;
}

STDMETHODIMP CTandro::MaxSnapshot() { return S_OK; }

// The same request as SetMode's trigger: the still trigger thread does the work.
STDMETHODIMP CTandro::StillSnapshot() { return SetMode(nullptr, VideoControlFlag_Trigger); }

// ---- IAMVideoControl ----

STDMETHODIMP CTandro::SetMode(IPin*, long mode) {
  AutoLock lock(&stateLock_);
  if (mode != VideoControlFlag_Trigger) return S_OK;
  // A trigger always starts the thread (one at a time); what the camera can do with it is the
  // thread's business, so no camera, a stopped one or one without a still pin is no failure.
  if (StillTriggerRunning != 0) return S_OK;
  StillTriggerRunning = 1;
  HRESULT hr = StartStillTriggerThread(this);
  if (FAILED(hr)) StillTriggerRunning = 0;
  return hr;
}

}  // namespace tandro
