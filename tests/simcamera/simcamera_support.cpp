/*
 * Creates the simulated camera the way a device list binds it and builds the capture graphs the
 * tests run. CreateCamera gets the filter from simcamera.dll's class factory and loads it from a
 * property bag on the stack that holds the device path. ResetDevice zeroes the shared device
 * state's magic under its lock and reopens the device, so the state is set up fresh before any
 * camera loads it. A CaptureGraph must be built with Create before Render, because Render uses the
 * graph and builder that Create fills in; its destructor stops the graph and clears the grabber
 * callback.
 */
#include "simcamera_support.h"

#include "com_unknown.h"
#include "sim_frame_counter.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace qel::sim::test {
namespace {

// Lives on the caller's stack while the camera loads from it.
class PropertyBag final : public qel::dshow::UncountedComObject<IPropertyBag> {
 public:
  // The map is moved in, so the bag owns its strings for as long as it lives.
  explicit PropertyBag(std::map<std::wstring, std::wstring> v) : v_(std::move(v)) {}
  // A name not in the map gives E_INVALIDARG; a found value comes back as a newly allocated BSTR,
  // which the caller owns and must free.
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
    auto it = v_.find(name);
    if (it == v_.end()) return E_INVALIDARG;
    v->vt = VT_BSTR;
    v->bstrVal = SysAllocString(it->second.c_str());
    return S_OK;
  }
  // The camera only reads from the bag, so writing is refused.
  STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

 private:
  std::map<std::wstring, std::wstring> v_;
};

}  // namespace

// The instance is written as four hex digits inside the path: instance 20 becomes 0014 and 100
// becomes 0064, so each instance number gives a distinct device path.
std::wstring DevicePath(unsigned pid, int instance) {
  wchar_t buf[256];
  std::swprintf(buf, 256, L"\\\\?\\usb#vid_%04x&pid_%04x&mi_00#7&7e57%04x&0&0000#%ls\\global", kSimVid, pid,
                instance, kVideoInterfaceClassText);
  return buf;
}

void ResetDevice(const std::wstring& path) {
  SimCameraDevice d;
  ASSERT_HRESULT_SUCCEEDED(d.Open(path));
  {
    SimStateLock lock(&d);
    d.State()->magic = 0;  // the next open starts it over
  }
  d.Close();
  SimCameraDevice again;
  // Opening again at once rebuilds the state whose magic was just cleared, so the camera never
  // loads a half-reset device.
  ASSERT_HRESULT_SUCCEEDED(again.Open(path));
}

HMODULE CameraModule() {
  // A function-local static loads the module once, on the first call, and never frees it; if
  // loading fails it stays null and CreateCamera returns empty.
  static HMODULE m = LoadLibraryW(kSimCameraModule);
  return m;
}

// Each failure before Load returns an empty pointer, but a failed Load still returns the filter;
// its HRESULT is reported only through loadResult.
ComPtr<IBaseFilter> CreateCamera(const wchar_t* devicePath, HRESULT* loadResult) {
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(CameraModule(), "DllGetClassObject")));
  if (!get) return {};
  ComPtr<IClassFactory> cf;
  if (FAILED(get(kSimCameraClsid, IID_IClassFactory, cf.PutVoid()))) return {};
  ComPtr<IBaseFilter> f;
  if (FAILED(cf->CreateInstance(nullptr, IID_IBaseFilter, f.PutVoid()))) return {};
  if (devicePath) {
    ComPtr<IPersistPropertyBag> persist;
    if (FAILED(f.As(&persist))) return {};
    PropertyBag bag({{L"FriendlyName", L"Simulated USB Camera"},
                     {L"CLSID", kSimCameraClsidText},
                     {L"DevicePath", devicePath}});
    HRESULT hr = persist->Load(&bag, nullptr);
    if (loadResult) *loadResult = hr;
  }
  return f;
}

std::vector<ComPtr<IPin>> Pins(IBaseFilter* f) {
  std::vector<ComPtr<IPin>> out;
  ComPtr<IEnumPins> e;
  if (FAILED(f->EnumPins(e.Put()))) return out;
  for (;;) {
    ComPtr<IPin> p;
    // Anything but S_OK ends the loop, whether S_FALSE at the end of the list or an error.
    if (e->Next(1, p.Put(), nullptr) != S_OK) break;
    out.push_back(p);
  }
  return out;
}

ComPtr<IPin> PinByName(IBaseFilter* f, const wchar_t* name) {
  ComPtr<IPin> p;
  f->FindPin(name, p.Put());
  return p;
}

std::vector<qel::dshow::MediaType> EnumTypes(IPin* pin) {
  std::vector<qel::dshow::MediaType> out;
  ComPtr<IEnumMediaTypes> e;
  if (FAILED(pin->EnumMediaTypes(e.Put()))) return out;
  for (;;) {
    AM_MEDIA_TYPE* mt = nullptr;
    if (e->Next(1, &mt, nullptr) != S_OK) break;
    // Each type is copied into a MediaType before the enumerator's copy is freed.
    out.emplace_back(*mt);
    qel::dshow::DeleteMediaType(mt);
  }
  return out;
}

uint32_t DecodeCounter(const GUID& subtype, int w, int h, const uint8_t* d, long length) {
  uint32_t counter = 0;
  // A counter that cannot be read gives 0, the same value as a frame whose counter really is 0.
  return ReadFrameCounter(LayoutOf(subtype, w, h), d, length, &counter) ? counter : 0;
}

// Each step runs only if the ones before it succeeded, and the first failure is returned; members
// filled in before that failure stay set.
HRESULT CaptureGraph::Create(IBaseFilter* camera) {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid());
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                          builder.PutVoid());
  if (SUCCEEDED(hr)) hr = builder->SetFiltergraph(graph.Get());
  if (SUCCEEDED(hr)) hr = graph->AddFilter(camera, L"camera");
  if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_IMediaControl, control.PutVoid());
  if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_IMediaEvent, events.PutVoid());
  return hr;
}

// Mode 0 makes the grabber call SampleCB. RenderStream connects the camera's pin of the given
// category through the grabber to the null renderer, and the connected type is then passed to the
// callback so it can read the frames.
HRESULT CaptureGraph::Render(IBaseFilter* camera, const GUID& category, Grabber* callback) {
  HRESULT hr = CoCreateInstance(qel::dshow::kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                grabberFilter.PutVoid());
  if (SUCCEEDED(hr)) hr = grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.PutVoid());
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(qel::dshow::kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          nullRenderer.PutVoid());
  if (SUCCEEDED(hr)) hr = graph->AddFilter(grabberFilter.Get(), L"grabber");
  if (SUCCEEDED(hr)) hr = graph->AddFilter(nullRenderer.Get(), L"null");
  if (SUCCEEDED(hr)) hr = grabber->SetCallback(callback, 0);
  if (SUCCEEDED(hr))
    hr = builder->RenderStream(&category, &MEDIATYPE_Video, camera, grabberFilter.Get(), nullRenderer.Get());
  if (SUCCEEDED(hr)) {
    AM_MEDIA_TYPE mt;
    hr = grabber->GetConnectedMediaType(&mt);
    if (SUCCEEDED(hr)) {
      callback->SetFormat(mt);
      qel::dshow::FreeMediaType(mt);
    }
  }
  return hr;
}

// Events are polled 50 ms at a time, and other event codes are freed and skipped. A timeout
// returns 0; the unsigned subtraction still works when GetTickCount wraps.
long CaptureGraph::WaitEvent(long code, DWORD ms) {
  DWORD t0 = GetTickCount();
  for (;;) {
    long c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (GetTickCount() - t0 > ms) return 0;
    if (events->GetEvent(&c, &p1, &p2, 50) == S_OK) {
      events->FreeEventParams(c, p1, p2);
      if (c == code) return c;
    }
  }
}

// The graph stops before the callback is cleared, so streaming has ended before the grabber loses
// its callback.
CaptureGraph::~CaptureGraph() {
  if (control) control->Stop();
  if (grabber) grabber->SetCallback(nullptr, 0);
}

}  // namespace qel::sim::test
