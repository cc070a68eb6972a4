/*
 * Keeps an in-memory Windows Media profile. A WmProfile holds an ordered list of WmStreamConfig
 * objects. Each stream owns its number, bitrate, names, buffer window and a WM_MEDIA_TYPE whose
 * format block lives in a separate byte vector. Default builds one audio and one video stream, and
 * CopyOf rebuilds either object from any implementation using only interface calls. The profile
 * never stores or hands out a caller's stream object: GetStream, AddStream and ReconfigStream all
 * go through WmStreamConfig::CopyOf, so a change to a stream counts only once it is passed back.
 * Text and media-type getters use a two-call size query, where a null buffer returns only the
 * required size.
 */
#include "asf_profile.h"

#include <dshow.h>
#include <mmreg.h>
#include <nserror.h>
#include <uuids.h>

#include <algorithm>
#include <cstring>

using qel::dshow::ComPtr;
using qel::utility::IWMVideoMediaProps;

namespace qel::simcapgraph {
namespace {

// Two-call text getter: with a null buffer only the size is reported, otherwise the buffer must
// hold the text plus its terminator. For "Video" needed is 6, so a caller's length of 5 gets the
// insufficient-buffer error with length set to 6.
HRESULT CopyText(const std::wstring& text, WCHAR* out, WORD* length) {
  if (!length) return E_POINTER;
  const WORD needed = static_cast<WORD>(text.size() + 1);
  if (!out) {
    *length = needed;
    return S_OK;
  }
  if (*length < needed) {
    *length = needed;
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  }
  // The terminator is copied too, since needed counts it.
  memcpy(out, text.c_str(), needed * sizeof(WCHAR));
  *length = needed;
  return S_OK;
}

// {31564D57-0000-0010-8000-00AA00389B71} WMV1 and {00000161-...} WMA 2, the writer's defaults.
constexpr GUID kSubtypeWmv1 = {
    0x31564d57, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kSubtypeWma2 = {
    0x00000161, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// A getter's answer: the value into a non-null out pointer.
template <class T>
HRESULT ReadOut(T* out, const T& value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

// The video format is chosen only for MEDIATYPE_Video; any other major type, including one passed
// to CreateNewStream, gets the audio format.
WmStreamConfig::WmStreamConfig(const GUID& type, WORD number, DWORD bitrate)
    : m_type(type), m_number(number), m_bitrate(bitrate) {
  m_mt.majortype = type;
  if (type == MEDIATYPE_Video) {
    VIDEOINFOHEADER vih{};
    vih.dwBitRate = bitrate;
    // AvgTimePerFrame is in 100-nanosecond units, so 333333 is about 33.3 ms per frame.
    vih.AvgTimePerFrame = 333333;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 320;
    vih.bmiHeader.biHeight = 240;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = kSubtypeWmv1.Data1;
    vih.rcSource = vih.rcTarget = RECT{0, 0, 320, 240};
    m_mt.subtype = kSubtypeWmv1;
    m_mt.bTemporalCompression = TRUE;
    m_mt.formattype = FORMAT_VideoInfo;
    m_format.assign(reinterpret_cast<BYTE*>(&vih), reinterpret_cast<BYTE*>(&vih) + sizeof(vih));
    m_name = L"Video Stream";
    m_connection = L"Video";
  } else {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = static_cast<WORD>(kSubtypeWma2.Data1);
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    // Bits per second over 8: a bitrate of 64000 gives 8000 bytes per second.
    wfx.nAvgBytesPerSec = bitrate / 8;
    wfx.nBlockAlign = 1;
    m_mt.subtype = kSubtypeWma2;
    m_mt.bFixedSizeSamples = TRUE;
    m_mt.lSampleSize = 1;
    m_mt.formattype = FORMAT_WaveFormatEx;
    m_format.assign(reinterpret_cast<BYTE*>(&wfx), reinterpret_cast<BYTE*>(&wfx) + sizeof(wfx));
    m_name = L"Audio Stream";
    m_connection = L"Audio";
  }
  // cbFormat mirrors the block size; pbFormat is never set here and stays null, the block itself
  // being m_format.
  m_mt.cbFormat = static_cast<ULONG>(m_format.size());
}

// IWMMediaProps is answered with the IWMVideoMediaProps pointer; null leaves any other interface
// unanswered here.
IUnknown* WmStreamConfig::QueryMore(REFIID riid) {
  if (riid == __uuidof(IWMMediaProps)) return static_cast<IWMVideoMediaProps*>(this);
  return nullptr;
}

STDMETHODIMP WmStreamConfig::GetStreamType(GUID* type) { return ReadOut(type, m_type); }
STDMETHODIMP WmStreamConfig::GetStreamNumber(WORD* number) { return ReadOut(number, m_number); }
STDMETHODIMP WmStreamConfig::SetStreamNumber(WORD number) {
  m_number = number;
  return S_OK;
}
STDMETHODIMP WmStreamConfig::GetStreamName(WCHAR* name, WORD* length) {
  return CopyText(m_name, name, length);
}
STDMETHODIMP WmStreamConfig::SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE name) {
  // A null name is stored as empty, so the getter then reports a length of 1.
  m_name = name ? name : L"";
  return S_OK;
}
STDMETHODIMP WmStreamConfig::GetConnectionName(WCHAR* name, WORD* length) {
  return CopyText(m_connection, name, length);
}
STDMETHODIMP WmStreamConfig::SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE name) {
  m_connection = name ? name : L"";
  return S_OK;
}
STDMETHODIMP WmStreamConfig::GetBitrate(DWORD* bitrate) { return ReadOut(bitrate, m_bitrate); }
STDMETHODIMP WmStreamConfig::SetBitrate(DWORD bitrate) {
  m_bitrate = bitrate;
  return S_OK;
}
STDMETHODIMP WmStreamConfig::GetBufferWindow(DWORD* ms) { return ReadOut(ms, m_bufferWindow); }
STDMETHODIMP WmStreamConfig::SetBufferWindow(DWORD ms) {
  m_bufferWindow = ms;
  return S_OK;
}

// As Windows lays it out: the structure, then its format block in the same buffer.
STDMETHODIMP WmStreamConfig::GetMediaType(WM_MEDIA_TYPE* type, DWORD* bytes) {
  if (!bytes) return E_POINTER;
  // The buffer holds the structure followed by the format block, e.g. for the default video stream
  // sizeof(WM_MEDIA_TYPE) plus sizeof(VIDEOINFOHEADER).
  const DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + m_format.size());
  if (!type) {
    *bytes = needed;
    return S_OK;
  }
  if (*bytes < needed) {
    *bytes = needed;
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  }
  *type = m_mt;
  // pUnk is cleared so the caller never receives an interface it would have to release.
  type->pUnk = nullptr;
  type->cbFormat = static_cast<ULONG>(m_format.size());
  // pbFormat points just past the structure into the caller's own buffer, so the result holds no
  // pointer into this object.
  type->pbFormat = reinterpret_cast<BYTE*>(type + 1);
  if (!m_format.empty()) memcpy(type->pbFormat, m_format.data(), m_format.size());
  *bytes = needed;
  return S_OK;
}

STDMETHODIMP WmStreamConfig::SetMediaType(WM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  // A nonzero cbFormat with a null pbFormat is rejected; a zero cbFormat stores an empty block
  // whatever pbFormat is.
  if (type->cbFormat && !type->pbFormat) return E_INVALIDARG;
  m_mt = *type;
  m_mt.pUnk = nullptr;
  // The block is copied before pbFormat is cleared, so the stored type never points into caller
  // memory such as the temporary buffer CopyOf reads into.
  m_format.assign(type->pbFormat, type->pbFormat + type->cbFormat);
  m_mt.pbFormat = nullptr;
  return S_OK;
}

STDMETHODIMP WmStreamConfig::GetMaxKeyFrameSpacing(LONGLONG* time) {
  return ReadOut(time, m_keySpacing);
}
STDMETHODIMP WmStreamConfig::SetMaxKeyFrameSpacing(LONGLONG time) {
  m_keySpacing = time;
  return S_OK;
}
STDMETHODIMP WmStreamConfig::GetQuality(DWORD* quality) { return ReadOut(quality, m_quality); }
STDMETHODIMP WmStreamConfig::SetQuality(DWORD quality) {
  m_quality = quality;
  return S_OK;
}

// The fields come back with cbFormat matching Format() and pbFormat null, so the block must be
// read from Format().
WM_MEDIA_TYPE WmStreamConfig::Type() const {
  WM_MEDIA_TYPE t = m_mt;
  t.cbFormat = static_cast<ULONG>(m_format.size());
  return t;
}

// Stream type, number and bitrate must be readable or their error is returned with out untouched;
// every other setting is copied only where the source's getter succeeds, otherwise the
// constructor's default stays.
HRESULT WmStreamConfig::CopyOf(IWMStreamConfig* source, ComPtr<WmStreamConfig>* out) {
  if (!source) return E_POINTER;
  GUID type{};
  WORD number = 0;
  DWORD bitrate = 0, window = 0;
  HRESULT hr = source->GetStreamType(&type);
  if (SUCCEEDED(hr)) hr = source->GetStreamNumber(&number);
  if (SUCCEEDED(hr)) hr = source->GetBitrate(&bitrate);
  if (FAILED(hr)) return hr;
  auto copy = ComPtr<WmStreamConfig>::Attach(new WmStreamConfig(type, number, bitrate));
  if (SUCCEEDED(source->GetBufferWindow(&window))) copy->m_bufferWindow = window;
  WORD length = 0;
  // Size query first; the string gets length characters including the terminator, and assigning
  // through c_str() drops that terminator.
  if (SUCCEEDED(source->GetStreamName(nullptr, &length)) && length) {
    std::wstring name(length, L'\0');
    if (SUCCEEDED(source->GetStreamName(name.data(), &length))) copy->m_name = name.c_str();
  }
  length = 0;
  if (SUCCEEDED(source->GetConnectionName(nullptr, &length)) && length) {
    std::wstring name(length, L'\0');
    if (SUCCEEDED(source->GetConnectionName(name.data(), &length)))
      copy->m_connection = name.c_str();
  }
  ComPtr<IWMMediaProps> props;
  if (SUCCEEDED(source->QueryInterface(__uuidof(IWMMediaProps), props.PutVoid()))) {
    DWORD bytes = 0;
    // The reported size must cover at least the structure before the buffer is read as one; the
    // fetched type then replaces the constructor's default format through SetMediaType.
    if (SUCCEEDED(props->GetMediaType(nullptr, &bytes)) && bytes >= sizeof(WM_MEDIA_TYPE)) {
      std::vector<BYTE> buffer(bytes);
      auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
      if (SUCCEEDED(props->GetMediaType(mt, &bytes))) copy->SetMediaType(mt);
    }
  }
  ComPtr<IWMVideoMediaProps> video;
  // Key-frame spacing and quality come only from sources with the video properties interface, and
  // each getter writes straight into the copy's fields.
  if (SUCCEEDED(source->QueryInterface(__uuidof(IWMVideoMediaProps), video.PutVoid()))) {
    video->GetMaxKeyFrameSpacing(&copy->m_keySpacing);
    video->GetQuality(&copy->m_quality);
  }
  *out = std::move(copy);
  return S_OK;
}

// Streams go in as audio number 1 at 64000 then video number 2 at 256000, so index 0 is audio.
ComPtr<WmProfile> WmProfile::Default() {
  auto profile = ComPtr<WmProfile>::Attach(new WmProfile());
  profile->m_streams.push_back(
      ComPtr<WmStreamConfig>::Attach(new WmStreamConfig(MEDIATYPE_Audio, 1, 64000)));
  profile->m_streams.push_back(
      ComPtr<WmStreamConfig>::Attach(new WmStreamConfig(MEDIATYPE_Video, 2, 256000)));
  return profile;
}

// Streams are read by index through GetStream; the first failing stream aborts the copy with its
// error and out is left unchanged.
HRESULT WmProfile::CopyOf(IWMProfile* source, ComPtr<WmProfile>* out) {
  if (!source) return E_POINTER;
  DWORD count = 0;
  HRESULT hr = source->GetStreamCount(&count);
  if (FAILED(hr)) return hr;
  auto copy = ComPtr<WmProfile>::Attach(new WmProfile());
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IWMStreamConfig> stream;
    ComPtr<WmStreamConfig> ours;
    hr = source->GetStream(i, stream.Put());
    if (SUCCEEDED(hr)) hr = WmStreamConfig::CopyOf(stream.Get(), &ours);
    if (FAILED(hr)) return hr;
    copy->m_streams.push_back(std::move(ours));
  }
  *out = std::move(copy);
  return S_OK;
}

// Linear scan returning the first index whose stream number matches, or -1; AddStream doesn't
// check numbers, so duplicates resolve to the earliest stream.
int WmProfile::IndexOf(WORD number) const {
  for (size_t i = 0; i < m_streams.size(); ++i) {
    WORD n = 0;
    m_streams[i]->GetStreamNumber(&n);
    if (n == number) return static_cast<int>(i);
  }
  return -1;
}

STDMETHODIMP WmProfile::GetVersion(WMT_VERSION* version) {
  if (!version) return E_POINTER;
  *version = WMT_VER_9_0;
  return S_OK;
}

STDMETHODIMP WmProfile::GetName(WCHAR* name, DWORD* length) {
  if (!length) return E_POINTER;
  // The DWORD length is narrowed to WORD for CopyText and written back; the default name has 28
  // characters, so a null buffer reports 29.
  WORD n = static_cast<WORD>(*length);
  HRESULT hr = CopyText(m_name, name, &n);
  *length = n;
  return hr;
}
STDMETHODIMP WmProfile::SetName(const WCHAR* name) {
  m_name = name ? name : L"";
  return S_OK;
}
STDMETHODIMP WmProfile::GetDescription(WCHAR* text, DWORD* length) {
  if (!length) return E_POINTER;
  WORD n = static_cast<WORD>(*length);
  HRESULT hr = CopyText(m_description, text, &n);
  *length = n;
  return hr;
}
STDMETHODIMP WmProfile::SetDescription(const WCHAR* text) {
  m_description = text ? text : L"";
  return S_OK;
}
STDMETHODIMP WmProfile::GetStreamCount(DWORD* count) {
  if (!count) return E_POINTER;
  *count = static_cast<DWORD>(m_streams.size());
  return S_OK;
}
STDMETHODIMP WmProfile::GetStream(DWORD index, IWMStreamConfig** config) {
  if (!config) return E_POINTER;
  *config = nullptr;
  // config is cleared first, so every failure leaves the caller holding null.
  if (index >= m_streams.size()) return E_INVALIDARG;
  // Windows hands out a copy: changes count only through ReconfigStream.
  ComPtr<WmStreamConfig> copy;
  HRESULT hr = WmStreamConfig::CopyOf(m_streams[index].Get(), &copy);
  if (SUCCEEDED(hr)) *config = copy.Detach();
  return hr;
}
STDMETHODIMP WmProfile::GetStreamByNumber(WORD number, IWMStreamConfig** config) {
  // An absent number gives NS_E_NO_STREAM; a null config that reaches GetStream gives E_POINTER.
  const int i = IndexOf(number);
  if (i < 0) {
    if (config) *config = nullptr;
    return NS_E_NO_STREAM;
  }
  return GetStream(static_cast<DWORD>(i), config);
}
STDMETHODIMP WmProfile::RemoveStream(IWMStreamConfig* config) {
  WORD number = 0;
  // Only the number is used, so any config carrying a present number removes that stream,
  // whichever object it is.
  if (!config || FAILED(config->GetStreamNumber(&number))) return E_INVALIDARG;
  return RemoveStreamByNumber(number);
}
STDMETHODIMP WmProfile::RemoveStreamByNumber(WORD number) {
  const int i = IndexOf(number);
  if (i < 0) return NS_E_NO_STREAM;
  // Later streams shift down one index; their numbers are unchanged.
  m_streams.erase(m_streams.begin() + i);
  return S_OK;
}
STDMETHODIMP WmProfile::AddStream(IWMStreamConfig* config) {
  ComPtr<WmStreamConfig> copy;
  // The stream is copied and appended at the end; a failed copy leaves the profile unchanged.
  HRESULT hr = WmStreamConfig::CopyOf(config, &copy);
  if (SUCCEEDED(hr)) m_streams.push_back(std::move(copy));
  return hr;
}
STDMETHODIMP WmProfile::ReconfigStream(IWMStreamConfig* config) {
  WORD number = 0;
  if (!config || FAILED(config->GetStreamNumber(&number))) return E_INVALIDARG;
  const int i = IndexOf(number);
  if (i < 0) return NS_E_NO_STREAM;
  ComPtr<WmStreamConfig> copy;
  HRESULT hr = WmStreamConfig::CopyOf(config, &copy);
  // The copy replaces the old entry at the same index, so stream order is kept.
  if (SUCCEEDED(hr)) m_streams[static_cast<size_t>(i)] = std::move(copy);
  return hr;
}
STDMETHODIMP WmProfile::CreateNewStream(REFGUID type, IWMStreamConfig** config) {
  if (!config) return E_POINTER;
  *config = new WmStreamConfig(type, 0, 0);
  return S_OK;
}
STDMETHODIMP WmProfile::GetMutualExclusionCount(DWORD* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

}  // namespace qel::simcapgraph
