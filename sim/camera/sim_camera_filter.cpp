/*
 * Binds one simulated device to the filter, either through Load with a DevicePath or on the first
 * pin query or control call, which binds kDefaultDevicePath. Binding opens the device's shared
 * state, counts the filter in it and creates a capture pin and, for some models and PIDs, a still
 * pin. Every control interface (video control, proc amp, camera control, vendor property set,
 * topology info, KS control) first makes sure a bind was attempted. Calls that touch the device's
 * state then take its lock and read or change that state, or forward the request to the control or
 * register-port helpers. The part objects pass reference counting and QueryInterface to the
 * filter's owner, so they live exactly as long as the filter.
 */
#include "sim_camera_filter.h"

#include "sim_camera_page.h"
#include "sim_controls.h"
#include "sim_register_port.h"

#include <new>

namespace qel::sim {

using qel::dshow::AutoLock;
using qel::dshow::GetInterface;

SimCameraFilter::SimCameraFilter(IUnknown* outer) : SourceFilter(kSimCameraFilterName, outer, kSimCameraClsid) {}

SimCameraFilter::~SimCameraFilter() {
  // The pins' threads use the device, which goes before the base class stops them.
  loadTried_ = true;
  // Stop runs after loadTried_ is set, so any virtual GetPinCount or GetPin it reaches cannot bind
  // the default device during teardown.
  Stop();
  // A released filter lets its pins go, connected or not: the pins outlive the device object.
  for (int i = 0; i < SourceFilter::GetPinCount(); ++i)
    static_cast<SimCameraPin*>(SourceFilter::GetPin(i))->ReleaseHold();
  // Only a bound filter added itself to filterInstances in Bind; the nonzero check keeps the
  // shared count from wrapping below zero.
  if (bound_) {
    SimStateLock lock(&device_);
    if (device_.State()->filterInstances) --device_.State()->filterInstances;
  }
}

qel::dshow::UnknownBase* SimCameraFilter::CreateInstance(IUnknown* outer, HRESULT* hr) {
  auto* f = new (std::nothrow) SimCameraFilter(outer);
  // On success *hr is left as the caller set it; only allocation failure writes it.
  if (!f) *hr = E_OUTOFMEMORY;
  return f;
}

HRESULT STDMETHODCALLTYPE SimCameraFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMVideoControl) return GetInterface(static_cast<IAMVideoControl*>(this), ppv);
  if (riid == IID_IAMVideoProcAmp) return GetInterface(static_cast<IAMVideoProcAmp*>(this), ppv);
  if (riid == IID_IAMCameraControl) return GetInterface(static_cast<IAMCameraControl*>(&cameraControl_), ppv);
  if (riid == IID_IKsControl) {
    // A driver without the interface, as a test may ask for. Asking does not bind a device: a
    // Load may still come.
    if (bound_) {
      SimStateLock lock(&device_);
      if (device_.State()->noKsControl) {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
      }
    }
    return GetInterface(static_cast<IKsControl*>(this), ppv);
  }
  if (riid == kIID_IKsTopologyInfo)
    return GetInterface(static_cast<IKsTopologyInfo*>(&topologyInfo_), ppv);
  if (riid == IID_IPersistPropertyBag) return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages)
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IKsPropertySet)
    return GetInterface(static_cast<IKsPropertySet*>(&vendorPropertySet_), ppv);
  return SourceFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP SimCameraFilter::GetState(DWORD timeoutMs, FILTER_STATE* state) {
  HRESULT hr = SourceFilter::GetState(timeoutMs, state);
  // Only a plain S_OK for Paused is turned into VFW_S_CANT_CUE; errors, timeouts and other states
  // pass through unchanged.
  if (hr == S_OK && *state == State_Paused) return VFW_S_CANT_CUE;
  return hr;
}

STDMETHODIMP SimCameraFilter::Pause() {
  // The state is read before the base Pause changes it: only a Running to Paused step waits for
  // in-flight frames, and Stopped to Paused returns at once.
  const bool wasRunning = IsRunning();
  const HRESULT hr = SourceFilter::Pause();
  if (!wasRunning) return hr;
  for (int i = 0; i < GetPinCount(); ++i)
    if (auto* pin = static_cast<SimCameraPin*>(GetPin(i))) pin->WaitNoFrameInFlight();
  return hr;
}

HRESULT SimCameraFilter::Bind(const std::wstring& devicePath) {
  HRESULT hr = device_.Open(devicePath);
  if (FAILED(hr)) return hr;
  SimModel model;
  unsigned pid = 0;
  {
    SimStateLock lock(&device_);
    // An unplugged device is refused and closed again, leaving bound_ false and the filter without
    // pins.
    if (!device_.State()->plugged) {
      hr = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    } else {
      ++device_.State()->filterInstances;
      // Recording unplugCount lets DeviceGone see an unplug followed by a replug, which leaves
      // plugged set but changes the count.
      unplugsAtBind_ = device_.State()->unplugCount;
    }
    model = static_cast<SimModel>(device_.State()->model);
    pid = device_.State()->pid;
  }
  if (FAILED(hr)) {
    device_.Close();
    return hr;
  }
  // The pin constructors report through hr, which Bind returns. A 3 MP device gets a capture pin
  // and a still pin with the still formats. A VGA sensor with PID 5691 gets a still pin sharing
  // the capture formats. A VGA device gets the capture pin only.
  bound_ = true;
  std::vector<SimFormat> formats = SimFormatsFor(model);
  hr = S_OK;
  // The pins add themselves to the filter, which owns them.
  new (std::nothrow) SimCameraPin(&hr, this, SimPinKind::Capture, formats);
  // The 3 MP camera's still pin also has a size its capture pin lacks.
  if (SimHasStillPin(model, pid))
    new (std::nothrow) SimCameraPin(&hr, this, SimPinKind::Still,
                                    model == SimModel::ThreeMp ? SimStillFormatsFor(model) : formats);
  return hr;
}

bool SimCameraFilter::DeviceGone() {
  const SimCameraState* s = device_.State();
  // For example, with unplugCount 2 at bind, an unplug and a plug leave plugged at 1 but the count
  // at 3 or more, so the filter stays gone.
  return !s->plugged || s->unplugCount != unplugsAtBind_;
}

void SimCameraFilter::EnsureBound() {
  // At most one automatic attempt is made; if it fails, later calls find no pins and the controls
  // return E_UNEXPECTED or a not-connected error.
  if (bound_ || loadTried_) return;
  loadTried_ = true;
  Bind(kDefaultDevicePath);
}

int SimCameraFilter::GetPinCount() {
  // stateLock_ makes concurrent pin queries share the single bind attempt.
  AutoLock lock(&stateLock_);
  EnsureBound();
  return SourceFilter::GetPinCount();
}

qel::dshow::BasePin* SimCameraFilter::GetPin(int n) {
  AutoLock lock(&stateLock_);
  EnsureBound();
  return SourceFilter::GetPin(n);
}

// Matches by IPin pointer identity. A null pin, or a pin of another filter, gives null, and
// callers answer E_INVALIDARG. Because it goes through GetPinCount, it may bind the default
// device.
SimCameraPin* SimCameraFilter::PinOf(IPin* pin) {
  if (!pin) return nullptr;
  for (int i = 0; i < GetPinCount(); ++i) {
    auto* p = static_cast<SimCameraPin*>(GetPin(i));
    if (static_cast<IPin*>(p) == pin) return p;
  }
  return nullptr;
}

// ---- IPersistPropertyBag ----

STDMETHODIMP SimCameraFilter::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  AutoLock lock(&stateLock_);
  VARIANT v;
  VariantInit(&v);
  // Setting vt before Read asks the bag for a string; the type is checked again below, since a bag
  // may return another type.
  v.vt = VT_BSTR;
  HRESULT hr = bag->Read(L"DevicePath", &v, log);
  if (FAILED(hr) || v.vt != VT_BSTR || !v.bstrVal) {
    VariantClear(&v);
    return FAILED(hr) ? hr : E_INVALIDARG;
  }
  std::wstring path(v.bstrVal);
  VariantClear(&v);
  // Once bound, the device cannot change: a path with the same device key, compared
  // case-insensitively through SimDeviceKey, succeeds, and any other fails.
  if (bound_) return SimDeviceKey(path) == device_.DeviceKey() ? S_OK : E_UNEXPECTED;
  // Set before Bind so that a failed Load is not followed by a silent bind of the default device
  // on the next pin query.
  loadTried_ = true;
  return Bind(path);
}

STDMETHODIMP SimCameraFilter::Save(IPropertyBag*, BOOL, BOOL) { return E_NOTIMPL; }

STDMETHODIMP SimCameraFilter::GetPages(CAUUID* pages) { return SimCameraPages(pages); }

// ---- IAMVideoControl ----

STDMETHODIMP SimCameraFilter::GetCaps(IPin* pin, long* flags) {
  if (!pin || !flags) return E_POINTER;
  SimCameraPin* p = PinOf(pin);
  if (!p) return E_INVALIDARG;
  *flags = p->Kind() == SimPinKind::Still ? (VideoControlFlag_Trigger | VideoControlFlag_ExternalTriggerEnable) : 0;
  return S_OK;
}

STDMETHODIMP SimCameraFilter::SetMode(IPin* pin, long mode) {
  SimCameraPin* p = PinOf(pin);
  if (!p) return E_INVALIDARG;
  long caps = 0;
  GetCaps(pin, &caps);
  // Any bit outside the pin's capabilities is rejected; for the capture pin, whose caps are 0,
  // every nonzero mode fails.
  if (mode & ~caps) return E_INVALIDARG;
  // Trigger is one-shot, so it is never stored and GetMode never reports it. The stored mode
  // changes even when the trigger below then fails.
  mode_[p->Kind() == SimPinKind::Still ? 1 : 0] = mode & ~VideoControlFlag_Trigger;
  if (mode & VideoControlFlag_Trigger) {
    // stillTriggers in the shared state counts only triggers the pin accepted.
    if (!p->Trigger()) return VFW_E_NOT_RUNNING;
    SimStateLock lock(&device_);
    ++device_.State()->stillTriggers;
  }
  return S_OK;
}

STDMETHODIMP SimCameraFilter::GetMode(IPin* pin, long* mode) {
  if (!mode) return E_POINTER;
  SimCameraPin* p = PinOf(pin);
  if (!p) return E_INVALIDARG;
  *mode = mode_[p->Kind() == SimPinKind::Still ? 1 : 0];
  return S_OK;
}

STDMETHODIMP SimCameraFilter::GetCurrentActualFrameRate(IPin* pin, LONGLONG* rate) {
  if (!rate) return E_POINTER;
  SimCameraPin* p = PinOf(pin);
  if (!p || p->Kind() != SimPinKind::Capture) return E_INVALIDARG;
  // The rate is only reported while the capture pin is connected and the filter is paused or
  // running.
  if (!p->IsConnected() || IsStopped()) return VFW_E_NOT_CONNECTED;
  *rate = p->CurrentInterval();
  return S_OK;
}

namespace {
const SimFormat* FormatOfSize(const SimCameraPin* p, long index, SIZE dims) {
  const auto& f = p->Formats();
  // The index must be in range and its size must match exactly; a valid index with other
  // dimensions gives null.
  if (index < 0 || static_cast<size_t>(index) >= f.size()) return nullptr;
  const SimFormat& r = f[static_cast<size_t>(index)];
  return (r.width == dims.cx && r.height == dims.cy) ? &r : nullptr;
}
}  // namespace

STDMETHODIMP SimCameraFilter::GetMaxAvailableFrameRate(IPin* pin, long index, SIZE dims, LONGLONG* rate) {
  if (!rate) return E_POINTER;
  SimCameraPin* p = PinOf(pin);
  if (!p) return E_INVALIDARG;
  const SimFormat* f = FormatOfSize(p, index, dims);
  if (!f) return E_INVALIDARG;
  *rate = f->minInterval;
  return S_OK;
}

STDMETHODIMP SimCameraFilter::GetFrameRateList(IPin* pin, long index, SIZE dims, long* count, LONGLONG** rates) {
  if (!count) return E_POINTER;
  SimCameraPin* p = PinOf(pin);
  if (!p) return E_INVALIDARG;
  const SimFormat* f = FormatOfSize(p, index, dims);
  if (!f) return E_INVALIDARG;
  const LONGLONG candidates[] = {f->minInterval, 666666, 1000000, kMaxFrameInterval};
  LONGLONG list[4];
  long n = 0;
  for (LONGLONG c : candidates)
    if (c >= f->minInterval && (n == 0 || c > list[n - 1])) list[n++] = c;
  *count = n;
  // A null rates pointer asks for the count only. Otherwise the array comes from CoTaskMemAlloc,
  // and the caller frees it with CoTaskMemFree.
  if (!rates) return S_OK;
  *rates = static_cast<LONGLONG*>(CoTaskMemAlloc(sizeof(LONGLONG) * static_cast<size_t>(n)));
  if (!*rates) return E_OUTOFMEMORY;
  for (long i = 0; i < n; ++i) (*rates)[i] = list[i];
  return S_OK;
}

// ---- IAMVideoProcAmp ----

STDMETHODIMP SimCameraFilter::GetRange(long property, long* min, long* max, long* step, long* def, long* caps) {
  // The first control call binds the default device if nothing is bound; a failed bind is reported
  // as E_UNEXPECTED.
  EnsureBound();
  if (!bound_) return E_UNEXPECTED;
  SimStateLock lock(&device_);
  return ControlGetRange(device_.State(), SimControlIface::ProcAmp, property, min, max, step, def, caps);
}
STDMETHODIMP SimCameraFilter::Set(long property, long value, long flags) {
  EnsureBound();
  if (!bound_) return E_UNEXPECTED;
  SimStateLock lock(&device_);
  return ControlSet(device_.State(), SimControlIface::ProcAmp, property, value, flags);
}
STDMETHODIMP SimCameraFilter::Get(long property, long* value, long* flags) {
  EnsureBound();
  if (!bound_) return E_UNEXPECTED;
  SimStateLock lock(&device_);
  return ControlGet(device_.State(), SimControlIface::ProcAmp, property, value, flags);
}

// ---- IAMCameraControl ----

STDMETHODIMP SimCameraControl::QueryInterface(REFIID riid, void** ppv) { return f_->GetOwner()->QueryInterface(riid, ppv); }
// Delegating to the owner makes a reference on this part object keep the whole filter alive.
STDMETHODIMP_(ULONG) SimCameraControl::AddRef() { return f_->GetOwner()->AddRef(); }
STDMETHODIMP_(ULONG) SimCameraControl::Release() { return f_->GetOwner()->Release(); }

STDMETHODIMP SimCameraControl::GetRange(long property, long* min, long* max, long* step, long* def, long* caps) {
  f_->GetPinCount();  // binds the default device when none is bound
  if (!f_->Bound()) return E_UNEXPECTED;
  SimStateLock lock(f_->Device());
  return ControlGetRange(f_->Device()->State(), SimControlIface::CameraControl, property, min, max, step, def, caps);
}
STDMETHODIMP SimCameraControl::Set(long property, long value, long flags) {
  f_->GetPinCount();
  if (!f_->Bound()) return E_UNEXPECTED;
  SimStateLock lock(f_->Device());
  return ControlSet(f_->Device()->State(), SimControlIface::CameraControl, property, value, flags);
}
STDMETHODIMP SimCameraControl::Get(long property, long* value, long* flags) {
  f_->GetPinCount();
  if (!f_->Bound()) return E_UNEXPECTED;
  SimStateLock lock(f_->Device());
  return ControlGet(f_->Device()->State(), SimControlIface::CameraControl, property, value, flags);
}

// ---- IKsPropertySet (vendor driver) ----

STDMETHODIMP SimVendorPropertySet::QueryInterface(REFIID riid, void** ppv) { return f_->GetOwner()->QueryInterface(riid, ppv); }
STDMETHODIMP_(ULONG) SimVendorPropertySet::AddRef() { return f_->GetOwner()->AddRef(); }
STDMETHODIMP_(ULONG) SimVendorPropertySet::Release() { return f_->GetOwner()->Release(); }

STDMETHODIMP SimVendorPropertySet::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data,
                                       DWORD dataLength) {
  // The instance arguments are ignored; the data buffer goes to the register port as a write.
  f_->BindIfNeeded();
  if (!f_->Bound()) return E_UNEXPECTED;
  SimStateLock lock(f_->Device());
  return VendorPortRequest(f_->Device()->State(), set, id, true, data, dataLength);
}
STDMETHODIMP SimVendorPropertySet::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data,
                                       DWORD dataLength, DWORD* returned) {
  // Zeroed first so that every failure reports no bytes; on success the whole dataLength counts as
  // returned.
  if (returned) *returned = 0;
  f_->BindIfNeeded();
  if (!f_->Bound()) return E_UNEXPECTED;
  SimStateLock lock(f_->Device());
  const HRESULT hr = VendorPortRequest(f_->Device()->State(), set, id, false, data, dataLength);
  if (SUCCEEDED(hr) && returned) *returned = dataLength;
  return hr;
}
STDMETHODIMP SimVendorPropertySet::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (!support) return E_POINTER;
  // A static answer that needs no bound device: the value id supports get and set, and the
  // read-address id supports set only.
  if (!IsEqualGUID(set, kVendorRegisterSet) && !IsEqualGUID(set, kRegisterPropertySet))
    return E_PROP_SET_UNSUPPORTED;
  if (id != kVendorValueId && id != kVendorReadAddressId) return E_PROP_ID_UNSUPPORTED;
  *support = id == kVendorValueId ? (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)
                                  : KSPROPERTY_SUPPORT_SET;
  return S_OK;
}

// ---- IKsTopologyInfo ----

STDMETHODIMP SimTopologyInfo::QueryInterface(REFIID riid, void** ppv) { return f_->GetOwner()->QueryInterface(riid, ppv); }
STDMETHODIMP_(ULONG) SimTopologyInfo::AddRef() { return f_->GetOwner()->AddRef(); }
STDMETHODIMP_(ULONG) SimTopologyInfo::Release() { return f_->GetOwner()->Release(); }

DWORD SimTopologyInfo::ExtensionUnitNode() {
  f_->BindIfNeeded();
  // An unbound filter reports the extension unit at kRegisterNodeId.
  if (!f_->Bound()) return kRegisterNodeId;
  SimStateLock lock(f_->Device());
  return f_->Device()->State()->extensionUnitNode;
}

STDMETHODIMP SimTopologyInfo::get_NumCategories(DWORD* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}
STDMETHODIMP SimTopologyInfo::get_Category(DWORD index, GUID* category) {
  if (!category) return E_POINTER;
  if (index != 0) return E_INVALIDARG;
  // KSCATEGORY_VIDEO
  *category = {0x6994ad05, 0x93ef, 0x11d0, {0xa3, 0xcc, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
  return S_OK;
}
STDMETHODIMP SimTopologyInfo::get_NumConnections(DWORD* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}
STDMETHODIMP SimTopologyInfo::get_ConnectionInfo(DWORD, KSTOPOLOGY_CONNECTION*) { return E_INVALIDARG; }
STDMETHODIMP SimTopologyInfo::get_NodeName(DWORD node, WCHAR* name, DWORD bufferSize, DWORD* nameLength) {
  DWORD nodes = 0;
  get_NumNodes(&nodes);
  if (node >= nodes) return E_INVALIDARG;
  const wchar_t* text = node == ExtensionUnitNode() ? L"Extension Unit" : L"Processing Unit";
  // The length is in bytes and includes the terminator: "Extension Unit" has 14 characters, which
  // needs 30 bytes.
  const DWORD needed = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
  // The length is written even when the buffer is missing or too small, so a caller can size its
  // buffer from the ERROR_MORE_DATA reply.
  if (nameLength) *nameLength = needed;
  if (!name || bufferSize < needed) return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
  memcpy(name, text, needed);
  return S_OK;
}
STDMETHODIMP SimTopologyInfo::get_NumNodes(DWORD* count) {
  if (!count) return E_POINTER;
  // Every node below the extension unit is a processing unit; node 0 always is.
  const DWORD xu = ExtensionUnitNode();
  *count = xu + 1 > 2 ? xu + 1 : 2;
  return S_OK;
}
STDMETHODIMP SimTopologyInfo::get_NodeType(DWORD node, GUID* type) {
  if (!type) return E_POINTER;
  DWORD nodes = 0;
  get_NumNodes(&nodes);
  if (node >= nodes) return E_INVALIDARG;
  bool otherUnit = false;
  // With otherExtensionUnitFirst set on a bound device, node 0 also reports as device-specific, so
  // two such nodes exist.
  if (node == 0 && f_->Bound()) {
    SimStateLock lock(f_->Device());
    otherUnit = f_->Device()->State()->otherExtensionUnitFirst != 0;
  }
  *type = node == ExtensionUnitNode() || otherUnit ? kKsNodeTypeDevSpecific
                                                   : kKsNodeTypeVideoProcessing;
  return S_OK;
}
STDMETHODIMP SimTopologyInfo::CreateNodeInstance(DWORD, REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOTIMPL;
}

// ---- IKsControl ----

STDMETHODIMP SimCameraFilter::KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                                         ULONG dataLength, ULONG* returned) {
  EnsureBound();
  // Unlike the proc amp controls, an unbound filter answers here with a device-not-connected
  // error.
  if (!bound_) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
  SimStateLock lock(&device_);
  return RegisterPortRequest(device_.State(), property, propertyLength, data, dataLength, returned);
}

STDMETHODIMP SimCameraFilter::KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG*) {
  // No KS method or event set is supported.
  return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
}
STDMETHODIMP SimCameraFilter::KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) {
  return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
}

}  // namespace qel::sim
