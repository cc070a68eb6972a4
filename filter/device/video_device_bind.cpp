// Binding the physical camera: finding it among the listed devices (with the broker's help and
// under the bind lock), taking it into the private graph, and binding again after a device change.
#include "video_device.h"

#include "camera_bind_lock.h"
#include "format_list.h"
#include "module_state.h"
#include "pipe_client.h"
#include "trace_log.h"

namespace tandro {

using qel::dshow::ComPtr;

namespace {

std::wstring BagText(IPropertyBag* bag, const wchar_t* name) {
  VARIANT v;
  VariantInit(&v);
  std::wstring s;
  if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
    s.assign(v.bstrVal, SysStringLen(v.bstrVal));
  VariantClear(&v);
  return s;
}

bool NamesCamera(const std::wstring& text) { return !text.empty() && text != L"0000"; }

// Whether a broker serves the command pipe (busy or not).
bool BrokerServesPipe() {
  return WaitNamedPipeW(kCommandPipeName, 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

bool DevicePathMatches(const std::wstring& devicePath, const std::wstring& vid, const std::wstring& pid) {
  if (!NamesCamera(vid) || !NamesCamera(pid)) return false;
  return devicePath.find(vid) != std::wstring::npos && devicePath.find(pid) != std::wstring::npos;
}

std::wstring BoundedText(const wchar_t* field, size_t chars) {
  if (!field || chars == 0) return {};
  size_t n = 0;
  while (n + 1 < chars && field[n]) ++n;
  return std::wstring(field, n);
}

void VideoDevice::ReadIdTexts() {
  QELRegistryToolParam* p = paramBlock_.Param();
  vidText = p ? BoundedText(p->VidText, kIdTextChars) : std::wstring();
  pidText = p ? BoundedText(p->PidText, kIdTextChars) : std::wstring();
}

void VideoDevice::ClearVideoDevice() {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  StopGraph();
  // A source that goes is taken out of the private graph too, so a later bind never meets it there.
  RemoveSourceFromGraph();
  // The branch's pins stay connected: they are its users again when the camera is bound anew.
  controls.Bind(nullptr);
  std::lock_guard<std::mutex> state(stateMutex_);
  source_.Reset();
  droppedFrames_.Reset();
  captureFormats_.clear();
  stillFormats_.clear();
}

bool VideoDevice::BindListedCamera(ComPtr<IBaseFilter>* out) {
  ReadIdTexts();
  ComPtr<ICreateDevEnum> devEnum;
  ComPtr<IEnumMoniker> monikers;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, devEnum.PutVoid())) ||
      devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK ||
      !monikers)
    return false;
  for (;;) {
    ComPtr<IMoniker> m;
    if (monikers->Next(1, m.Put(), nullptr) != S_OK) return false;
    ComPtr<IPropertyBag> bag;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) continue;
    std::wstring name = BagText(bag.Get(), L"FriendlyName");
    if (name.empty()) continue;
    std::wstring path = BagText(bag.Get(), L"DevicePath");
    if (path.empty()) continue;
    if (!DevicePathMatches(path, vidText, pidText)) continue;
    ComPtr<IBaseFilter> f;
    if (SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, f.PutVoid())) && f) {
      TraceLog(L"Camera bind: %ls", path.c_str());
      std::lock_guard<std::mutex> state(stateMutex_);
      deviceName_ = name;
      *out = std::move(f);
      return true;
    }
  }
}

BindLook VideoDevice::EnumerateVideoInputDevice(ComPtr<IBaseFilter>* out) {
  // Another process's delete would hide the key while this one lists: the whole sequence is one
  // process's at a time.
  CameraBindLock bind;
  if (!bind.Held()) return BindLook::CouldNotLook;
  // A camera the broker has not hidden yet (just plugged in, or no broker) is bound as it is:
  // hiding it here would hide it from the broker's own scan of that plug, which would then find
  // no camera and tell no process to bind again.
  if (BindListedCamera(out)) return BindLook::Found;
  const bool shown = SendPipeCommand(CMD_IMPORT_REG) != 0;
  bool found = BindListedCamera(out);
  SendPipeCommand(CMD_DEL_REG);
  if (found) return BindLook::Found;
  // A broker that serves its pipe but gave no answer may have left the key hidden: the camera was
  // not looked for. Without a broker the listing is all there is.
  return !shown && BrokerServesPipe() ? BindLook::CouldNotLook : BindLook::NotFound;
}

int32_t VideoDevice::InitVideoDevice(const std::function<bool()>& cancelled) {
  return Bind(cancelled, true);
}

void VideoDevice::BindForNewObject() {
  if (HasSource()) return;
  if (Bind({}, false) == kBindDeferred) worker_.Request(RescanWorker::Reason::Run);
}

int32_t VideoDevice::Bind(const std::function<bool()>& cancelled, bool replace) {
  // Read before the camera is looked for: a rescan that ends while it is looked for counts as one
  // to act on.
  uint32_t sequence = rescan_.Value();
  // The broker's round trips take no graph lock: Stop, Run and a disconnection never wait for them.
  ComPtr<IBaseFilter> found;
  const BindLook look = EnumerateVideoInputDevice(&found);
  if (cancelled && cancelled()) return 1;
  if (look == BindLook::CouldNotLook) {
    // Nothing was learned: the camera bound now (a working stream, perhaps) stays, and a rescan
    // stays unanswered, so the next Run or re-bind looks again.
    TraceLog(L"Camera bind: could not look; the camera bound now is kept");
    return kBindDeferred;
  }
  std::lock_guard<GraphMutex> graph(graphMutex_);
  // Another thread bound the camera while this one looked: its source and branch stay.
  if (!replace && HasSource()) return 0;
  boundSequence_ = sequence;
  ClearVideoDevice();
  if (!found) return 1;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    source_ = found;
  }
  std::vector<FormatRecord> capture = BuildFormatList(PIN_CATEGORY_CAPTURE);
  DetectStillPin();
  ComPtr<IAMDroppedFrames> dropped;
  if (builder_)
    builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, found.Get(), IID_IAMDroppedFrames,
                            dropped.PutVoid());
  controls.Bind(found.Get());
  std::lock_guard<std::mutex> state(stateMutex_);
  stillFormats_ = StillFormatsFrom(capture);
  captureFormats_ = std::move(capture);
  droppedFrames_ = std::move(dropped);
  return 0;
}

void VideoDevice::HeardDeviceChange() { worker_.Request(RescanWorker::Reason::DeviceChange); }

void VideoDevice::Abandon() { worker_.Cancel(); }

bool VideoDevice::BrokerNamesCamera() {
  QELRegistryToolParam* p = paramBlock_.Param();
  if (!p) return false;
  return NamesCamera(BoundedText(p->VidText, kIdTextChars)) &&
         NamesCamera(BoundedText(p->PidText, kIdTextChars));
}

namespace {
// Waits up to ms unless cancelled first; true when cancelled.
bool PauseUnlessCancelled(DWORD ms, const std::function<bool()>& cancelled) {
  constexpr DWORD kSlice = 50;
  for (DWORD waited = 0; waited < ms; waited += kSlice) {
    if (cancelled()) return true;
    Sleep(kSlice);
  }
  return cancelled();
}
}  // namespace

void VideoDevice::RebindAfterRescan(const std::function<bool()>& cancelled) {
  // The broker signals a rescan only when it found a camera of its list; a round that ran on the
  // fallback after its bounded wait has no such word.
  const bool brokerFoundOne = RescannedSinceBind();
  bool bindPending = true;
  for (int attempt = 0; attempt < kReopenAttempts && !cancelled(); ++attempt) {
    // The first attempt binds anew (the old source is dead after a re-plug); a later one only
    // when that found nothing or could not look.
    if (bindPending || !HasSource()) {
      if (attempt > 0 && PauseUnlessCancelled(kRebindRetryMs, cancelled)) break;
      if (InitVideoDevice(cancelled) == kBindDeferred) {
        // Another process kept the bind lock: nothing was learned and nothing changed, so the
        // camera bound now streams on; look again.
        TraceLog(L"Re-bind: attempt %d could not look for the camera", attempt + 1);
        continue;
      }
      bindPending = false;
      if (!HasSource()) {
        // The broker found a camera of its list and names it: its key may have been hidden for a
        // moment (the broker's own scan, a process that bound without the bind lock), so look
        // again.
        if (cancelled() || !brokerFoundOne || !BrokerNamesCamera()) {
          TraceLog(L"Re-bind: no camera found (attempt %d, the broker %ls)", attempt + 1,
                   brokerFoundOne ? L"found one" : L"did not signal");
          break;
        }
        continue;
      }
    }
    // Without a connected capture pin there is no branch to build (a new object's bind).
    if (!BranchInUse()) break;
    if (ReopenDevice() == 0) break;
    TraceLog(L"Re-bind: attempt %d could not open the camera again", attempt + 1);
  }
  // Objects may have started or stopped while this ran, and their Run or Stop left the graph to
  // this.
  std::lock_guard<GraphMutex> graph(graphMutex_);
  if (AnyStreaming())
    RunGraph();
  else
    StopGraph();
}

void NotifyProcessDeviceChange() {
  std::lock_guard<std::recursive_mutex> m(ModuleMutex());
  if (g_pVD) g_pVD->HeardDeviceChange();
}

}  // namespace tandro
