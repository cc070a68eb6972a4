// The WM ASF Writer is missing from Wine. This stand-in takes the writer's part in the graph: it
// is configured through IConfigAsfWriter with a profile, offers one input pin per profile stream,
// takes the streams' samples and writes no file, and records the profile, the index mode and the
// samples of each stream, which the tests compare with what the system's code set.
#include <dshow.h>
#include <uuids.h>

#include <memory>
#include <mutex>
#include <vector>

#include "asf_profile.h"
#include "base_filter.h"
#include "base_pin.h"
#include "media_type.h"
#include "file_chain.h"
#include "module_state.h"

using qel::dshow::BaseFilter;
using qel::dshow::BasePin;
using qel::dshow::ComPtr;
using qel::dshow::CritSec;
using qel::dshow::InputPin;
using qel::utility::IConfigAsfWriter;

namespace qel::simcapgraph {
namespace {

constexpr CLSID kClsidWMAsfWriter = qel::utility::kClsidWMAsfWriter;

// Formats a rectangle as left,top,right,bottom: RECT{0, 0, 320, 240} gives "0,0,320,240".
std::wstring Rect(const RECT& r) {
  return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) +
         L"," + std::to_wstring(r.bottom);
}

// One line per stream: what the system's profile adjustment set on it.
void RecordStream(size_t index, WmStreamConfig* s) {
  GUID type{};
  WORD number = 0;
  DWORD bitrate = 0;
  s->GetStreamType(&type);
  s->GetStreamNumber(&number);
  s->GetBitrate(&bitrate);
  // Any type other than MEDIATYPE_Video is written as audio; the default audio stream at index 0
  // gives "0 number=1 type=audio bitrate=64000".
  std::wstring line = std::to_wstring(index) + L" number=" + std::to_wstring(number) + L" type=" +
                      (type == MEDIATYPE_Video ? L"video" : L"audio") + L" bitrate=" +
                      std::to_wstring(bitrate);
  const WM_MEDIA_TYPE mt = s->Type();
  // Frame details are added only for video whose block is a VIDEOINFOHEADER large enough to read
  // as one.
  if (type == MEDIATYPE_Video && mt.formattype == FORMAT_VideoInfo &&
      s->Format().size() >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(s->Format().data());
    line += L" width=" + std::to_wstring(vih->bmiHeader.biWidth) + L" height=" +
            std::to_wstring(vih->bmiHeader.biHeight) + L" sizeimage=" +
            std::to_wstring(vih->bmiHeader.biSizeImage) + L" fixed=" +
            std::to_wstring(mt.bFixedSizeSamples ? 1 : 0) + L" samplesize=" +
            std::to_wstring(mt.lSampleSize) + L" source=" + Rect(vih->rcSource) + L" target=" +
            Rect(vih->rcTarget) + L" headerbitrate=" + std::to_wstring(vih->dwBitRate);
  }
  Record(L"AsfStream", line);
}

class AsfInputPin final : public InputPin {
 public:
  AsfInputPin(const wchar_t* name, BaseFilter* filter, CritSec* lock, const GUID& majorType)
      : InputPin(name, filter, lock), m_majorType(majorType), m_name(name) {}
  // Any subtype or format is accepted as long as the major type matches the stream's.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
    return mt && mt->majortype == m_majorType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The stream's major type, so that a builder looking for a pin of that type finds this one.
  HRESULT GetMediaType(int position, qel::dshow::MediaType* mt) override {
    // Only position 0 exists, and its type carries nothing but the major type.
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    AM_MEDIA_TYPE type{};
    type.majortype = m_majorType;
    *mt = type;
    return S_OK;
  }
  STDMETHODIMP Receive(IMediaSample* sample) override {
    HRESULT hr = InputPin::Receive(sample);
    // Only S_OK counts a sample; any other result leaves the count alone.
    if (hr == S_OK) ++m_samples;
    return hr;
  }
  HRESULT Inactive() override {
    // One record per run and only when samples arrived, as pin name and count such as "Video Input
    // 01 120"; the reset makes the next run start from zero.
    if (m_samples) Record(L"AsfSamples", m_name + L" " + std::to_wstring(m_samples));
    m_samples = 0;
    return InputPin::Inactive();
  }

 private:
  GUID m_majorType;
  std::wstring m_name;
  long m_samples = 0;
};

class AsfWriter final : public BaseFilter, public IConfigAsfWriter, public IFileSinkFilter {
 public:
  // Starting from WmProfile::Default gives two pins, "Audio Input 01" and "Video Input 01", before
  // any configuration.
  explicit AsfWriter(std::wstring file)
      : BaseFilter(L"WM ASF Writer", nullptr, &m_lock, kClsidWMAsfWriter),
        m_file(std::move(file)),
        m_profile(WmProfile::Default()) {
    MakePins();
  }
  QEL_DECLARE_IUNKNOWN

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The two extra interfaces are answered here; everything else falls through to the base
    // filter.
    if (riid == __uuidof(IConfigAsfWriter))
      return qel::dshow::GetInterface(static_cast<IConfigAsfWriter*>(this), ppv);
    if (riid == IID_IFileSinkFilter)
      return qel::dshow::GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
    return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  BasePin* GetPin(int n) override {
    // Out-of-range pin numbers give null.
    return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)].get() : nullptr;
  }

  // IConfigAsfWriter
  STDMETHODIMP ConfigureFilterUsingProfileId(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentProfileId(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP ConfigureFilterUsingProfileGuid(REFGUID) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentProfileGuid(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP ConfigureFilterUsingProfile(IWMProfile* profile) override {
    qel::dshow::AutoLock lock(&m_lock);
    // Configuration is refused unless stopped and with every pin unconnected, because MakePins
    // destroys and replaces all pins.
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    for (const auto& pin : m_pins) {
      ComPtr<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(peer.Put()))) return VFW_E_ALREADY_CONNECTED;
    }
    ComPtr<WmProfile> copy;
    // The caller's profile is deep-copied, so later changes to it don't reach the filter; on
    // failure the previous profile and pins stay.
    HRESULT hr = WmProfile::CopyOf(profile, &copy);
    if (FAILED(hr)) return hr;
    m_profile = std::move(copy);
    Record(L"AsfProfile", L"streams=" + std::to_wstring(m_profile->Streams().size()));
    for (size_t i = 0; i < m_profile->Streams().size(); ++i)
      RecordStream(i, m_profile->Streams()[i].Get());
    MakePins();
    return S_OK;
  }
  STDMETHODIMP GetCurrentProfile(IWMProfile** profile) override {
    if (!profile) return E_POINTER;
    ComPtr<WmProfile> copy;
    // A copy goes out, so the caller's edits take effect only when passed back through
    // ConfigureFilterUsingProfile.
    HRESULT hr = WmProfile::CopyOf(m_profile.Get(), &copy);
    *profile = SUCCEEDED(hr) ? copy.Detach() : nullptr;
    return hr;
  }
  STDMETHODIMP SetIndexMode(BOOL index) override {
    m_index = index;
    // Every call is recorded, repeats included.
    Record(L"AsfIndexMode", std::to_wstring(index ? 1 : 0));
    return S_OK;
  }
  STDMETHODIMP GetIndexMode(BOOL* index) override {
    if (!index) return E_POINTER;
    *index = m_index;
    return S_OK;
  }

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE*) override {
    if (!file) return E_POINTER;
    m_file = file;
    return S_OK;
  }
  STDMETHODIMP GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override {
    if (!file) return E_POINTER;
    const size_t bytes = (m_file.size() + 1) * sizeof(wchar_t);
    *file = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*file) return E_OUTOFMEMORY;
    memcpy(*file, m_file.c_str(), bytes);
    if (mt) *mt = AM_MEDIA_TYPE{};
    return S_OK;
  }

 private:
  // One pin per stream, named as Windows's writer names them.
  void MakePins() {
    // Old pins are destroyed first; counters run per type, so streams video, video, audio give
    // "Video Input 01", "Video Input 02", "Audio Input 01" in profile order.
    m_pins.clear();
    int audio = 0, video = 0;
    for (const auto& s : m_profile->Streams()) {
      GUID type{};
      s->GetStreamType(&type);
      wchar_t name[32];
      if (type == MEDIATYPE_Video)
        swprintf(name, 32, L"Video Input %02d", ++video);
      else
        swprintf(name, 32, L"Audio Input %02d", ++audio);
      m_pins.push_back(std::make_unique<AsfInputPin>(name, this, &m_lock, type));
    }
  }

  CritSec m_lock;
  std::wstring m_file;
  ComPtr<WmProfile> m_profile;
  BOOL m_index = FALSE;
  std::vector<std::unique_ptr<AsfInputPin>> m_pins;
};

}  // namespace

// Creates the writer, adds it to the graph, and hands out IBaseFilter and IFileSinkFilter only
// where the respective out pointer is non-null.
HRESULT BuildAsfChain(IGraphBuilder* graph, const std::wstring& file, IBaseFilter** writer,
                      IFileSinkFilter** sink) {
  auto* filter = new AsfWriter(file);
  ComPtr<IBaseFilter> asf;
  // If this query fails, asf holds no reference, so the object is deleted directly.
  HRESULT hr = filter->NonDelegatingQueryInterface(IID_IBaseFilter, asf.PutVoid());
  if (FAILED(hr)) {
    delete filter;
    return hr;
  }
  hr = graph->AddFilter(asf.Get(), L"WM ASF Writer");
  // When the graph refuses the filter, asf releases its reference on return.
  if (FAILED(hr)) return hr;
  if (sink) asf->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink));
  if (writer) *writer = asf.Detach();
  return S_OK;
}

}  // namespace qel::simcapgraph
