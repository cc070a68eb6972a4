/*
 * Implements a filter with one input pin that writes what reaches it into a single file. A writer
 * may drive the pin as an IStream, calling Seek and Write, or deliver samples through
 * IMemInputPin, each placed at the byte offset its start time gives. Both paths end in WriteAt.
 * File access, filter state and connection changes are guarded by the filter's one mutex. The pin
 * forwards its reference counting to the filter, so holding either keeps both alive.
 */
#include "stream_file_sink.h"

#include <uuids.h>
#include <vfwmsgs.h>

#include "com_ptr.h"
#include "media_type.h"

namespace simhost {
namespace {

// {6C1B8E3A-2F47-4D09-9E5A-0B7D3C2A1F64}: this sink's own class identifier (not registered).
constexpr CLSID kClsidStreamFileSink = {
    0x6c1b8e3a, 0x2f47, 0x4d09, {0x9e, 0x5a, 0x0b, 0x7d, 0x3c, 0x2a, 0x1f, 0x64}};
constexpr wchar_t kPinId[] = L"In";

// Deep-copies a media type: the format block gets its own CoTaskMem allocation and pUnk gains a
// reference, so the copy is freed with FreeMediaTypeContents independently of the source.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE& src) {
  *dst = src;
  // The struct copy shares src's block until these fields are cleared; a missing or zero-length
  // block then leaves dst with none.
  dst->pbFormat = nullptr;
  dst->cbFormat = 0;
  if (src.cbFormat && src.pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.cbFormat));
    if (!dst->pbFormat) return E_OUTOFMEMORY;
    memcpy(dst->pbFormat, src.pbFormat, src.cbFormat);
    dst->cbFormat = src.cbFormat;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

// Enumerates one pin, or nothing.
class OnePinEnum final : public qel::dshow::ComObject<IEnumPins> {
 public:
  OnePinEnum(IPin* pin, ULONG pos) : m_pin(pin), m_pos(pos) {}
  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    ULONG n = 0;
    // Only position 0 yields the pin: asking for 3 there returns one pin, *fetched 1 and S_FALSE;
    // later calls return nothing until Reset.
    if (count > 0 && m_pos == 0) {
      pins[0] = m_pin.Get();
      m_pin->AddRef();
      m_pos = n = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    // Skipping past the single pin parks the position at the end: Skip(1) from 0 succeeds, Skip(2)
    // returns S_FALSE.
    bool ok = m_pos + count <= 1;
    m_pos = ok ? m_pos + count : 1;
    return ok ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    m_pos = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    *out = new OnePinEnum(m_pin.Get(), m_pos);
    return S_OK;
  }

 private:
  ~OnePinEnum() override = default;
  qel::dshow::ComPtr<IPin> m_pin;
  ULONG m_pos;
};

// The input pin prefers no type: it takes what the writer offers.
class NoTypesEnum final : public qel::dshow::ComObject<IEnumMediaTypes> {
 public:
  // Always empty, so a connecting pin must offer its own types; any nonzero request fetches
  // nothing and the array is never touched.
  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE**, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    return count == 0 ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override { return count == 0 ? S_OK : S_FALSE; }
  STDMETHODIMP Reset() override { return S_OK; }
  STDMETHODIMP Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    *out = new NoTypesEnum();
    return S_OK;
  }

 private:
  ~NoTypesEnum() override = default;
};

}  // namespace

// ---- pin ----

IUnknown* StreamFileSinkPin::QueryMore(REFIID riid) {
  return riid == IID_ISequentialStream ? static_cast<IStream*>(this) : nullptr;
}

// The pin is a member of the filter and keeps no count of its own.
STDMETHODIMP_(ULONG) StreamFileSinkPin::AddRef() { return m_filter->AddRef(); }
STDMETHODIMP_(ULONG) StreamFileSinkPin::Release() { return m_filter->Release(); }

// Accepted only while unconnected, stopped and for MEDIATYPE_Stream; the type is copied before the
// peer is stored, so a failed copy leaves the pin unconnected.
STDMETHODIMP StreamFileSinkPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_filter->m_lock);
  if (m_peer) return VFW_E_ALREADY_CONNECTED;
  if (m_filter->m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  if (mt->majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
  HRESULT hr = CopyMediaType(&m_mt, *mt);
  if (FAILED(hr)) return hr;
  m_peer = connector;
  m_peer->AddRef();
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::Disconnect() {
  std::lock_guard<std::mutex> lock(m_filter->m_lock);
  if (!m_peer) return S_FALSE;
  m_peer->Release();
  m_peer = nullptr;
  // The stored type is released and zeroed so the next connection starts from an empty type.
  FreeMediaTypeContents(m_mt);
  m_mt = AM_MEDIA_TYPE{};
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_filter->m_lock);
  *pin = m_peer;
  if (!m_peer) return VFW_E_NOT_CONNECTED;
  m_peer->AddRef();
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_filter->m_lock);
  if (!m_peer) {
    *mt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, m_mt);
}

STDMETHODIMP StreamFileSinkPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_filter;
  m_filter->AddRef();
  info->dir = PINDIR_INPUT;
  lstrcpynW(info->achName, kPinId, MAX_PIN_NAME);
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = PINDIR_INPUT;
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(kPinId)));
  if (!*id) return E_OUTOFMEMORY;
  memcpy(*id, kPinId, sizeof(kPinId));
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

STDMETHODIMP StreamFileSinkPin::EnumMediaTypes(IEnumMediaTypes** e) {
  if (!e) return E_POINTER;
  *e = new NoTypesEnum();
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::GetAllocator(IMemAllocator** a) {
  if (a) *a = nullptr;
  return VFW_E_NO_ALLOCATOR;  // the writer brings its own
}

STDMETHODIMP StreamFileSinkPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  REFERENCE_TIME start = 0, end = 0;
  // The start time is used as a byte offset into the file: a sample starting at 1024 is written at
  // offset 1024; without a time it goes at the current position.
  bool positioned = SUCCEEDED(sample->GetTime(&start, &end));
  ULONG written = 0;
  return m_filter->WriteAt(data, static_cast<ULONG>(sample->GetActualDataLength()),
                           positioned ? &start : nullptr, &written);
}

STDMETHODIMP StreamFileSinkPin::ReceiveMultiple(IMediaSample** samples, long count, long* done) {
  if (!samples || !done) return E_POINTER;
  *done = 0;
  // Samples are written in order, stopping at the first failure with *done counting those already
  // written.
  for (long i = 0; i < count; ++i) {
    HRESULT hr = Receive(samples[i]);
    if (FAILED(hr)) return hr;
    ++*done;
  }
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::Write(const void* data, ULONG size, ULONG* written) {
  if (!data && size) return STG_E_INVALIDPOINTER;
  ULONG n = 0;
  HRESULT hr = m_filter->WriteAt(data, size, nullptr, &n);
  if (written) *written = n;
  return hr;
}

STDMETHODIMP StreamFileSinkPin::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) {
  std::lock_guard<std::mutex> lock(m_filter->m_lock);
  if (!m_filter->m_file) return E_UNEXPECTED;
  // Any other origin maps to FILE_BEGIN, but values above STREAM_SEEK_END are refused before any
  // seek.
  DWORD method = origin == STREAM_SEEK_CUR ? FILE_CURRENT
                 : origin == STREAM_SEEK_END ? FILE_END
                                             : FILE_BEGIN;
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  LARGE_INTEGER now;
  if (!SetFilePointerEx(m_filter->m_file.Get(), move, &now, method)) return STG_E_SEEKERROR;
  if (pos) pos->QuadPart = static_cast<ULONGLONG>(now.QuadPart);
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::SetSize(ULARGE_INTEGER size) {
  std::lock_guard<std::mutex> lock(m_filter->m_lock);
  if (!m_filter->m_file) return E_UNEXPECTED;
  HANDLE f = m_filter->m_file.Get();
  LARGE_INTEGER zero{}, here, target;
  target.QuadPart = static_cast<LONGLONG>(size.QuadPart);
  // SetEndOfFile cuts or extends the file at the file pointer, so the position is saved and
  // restored around it and the stream position survives the resize.
  if (!SetFilePointerEx(f, zero, &here, FILE_CURRENT) || !SetFilePointerEx(f, target, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(f) || !SetFilePointerEx(f, here, nullptr, FILE_BEGIN))
    return STG_E_MEDIUMFULL;
  return S_OK;
}

STDMETHODIMP StreamFileSinkPin::Commit(DWORD) {
  std::lock_guard<std::mutex> lock(m_filter->m_lock);
  if (!m_filter->m_file) return E_UNEXPECTED;
  return FlushFileBuffers(m_filter->m_file.Get()) ? S_OK : STG_E_MEDIUMFULL;
}

STDMETHODIMP StreamFileSinkPin::Stat(STATSTG* stat, DWORD) {
  if (!stat) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(m_filter->m_lock);
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  LARGE_INTEGER size{};
  if (m_filter->m_file) GetFileSizeEx(m_filter->m_file.Get(), &size);
  stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
  return S_OK;
}

// ---- filter ----

StreamFileSink* StreamFileSink::Create(const std::wstring& path, HRESULT* hr) {
  // CREATE_ALWAYS truncates an existing file; other handles may open it for reading while it is
  // written.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    *hr = HRESULT_FROM_WIN32(GetLastError());
    return nullptr;
  }
  auto* sink = new StreamFileSink();
  sink->m_file = std::move(file);
  *hr = S_OK;
  return sink;
}

StreamFileSink::~StreamFileSink() { m_pin.Disconnect(); }

IUnknown* StreamFileSink::QueryMore(REFIID riid) {
  // IPersist and IMediaFilter are bases of IBaseFilter, so the same pointer answers them.
  if (riid == IID_IPersist || riid == IID_IMediaFilter) return static_cast<IBaseFilter*>(this);
  return nullptr;
}

STDMETHODIMP StreamFileSink::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = kClsidStreamFileSink;
  return S_OK;
}

// State calls only record the state; ReceiveConnection reads it to refuse connecting unless
// stopped.
STDMETHODIMP StreamFileSink::Stop() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_state = State_Stopped;
  return S_OK;
}

STDMETHODIMP StreamFileSink::Pause() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_state = State_Paused;
  return S_OK;
}

STDMETHODIMP StreamFileSink::Run(REFERENCE_TIME) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_state = State_Running;
  return S_OK;
}

STDMETHODIMP StreamFileSink::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  *state = m_state;
  return S_OK;
}

STDMETHODIMP StreamFileSink::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  *clock = nullptr;
  return S_OK;
}

STDMETHODIMP StreamFileSink::EnumPins(IEnumPins** e) {
  if (!e) return E_POINTER;
  *e = new OnePinEnum(&m_pin, 0);
  return S_OK;
}

STDMETHODIMP StreamFileSink::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  if (lstrcmpW(id, kPinId) != 0) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *pin = &m_pin;
  m_pin.AddRef();
  return S_OK;
}

STDMETHODIMP StreamFileSink::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  lstrcpynW(info->achName, m_name.c_str(), MAX_FILTER_NAME);
  info->pGraph = m_graph;
  if (m_graph) m_graph->AddRef();
  return S_OK;
}

STDMETHODIMP StreamFileSink::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The graph is kept without a reference; a null name becomes empty.
  m_graph = graph;
  m_name = name ? name : L"";
  return S_OK;
}

void StreamFileSink::Close() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Taking the lock lets a write in progress finish first; afterwards Write, Seek, SetSize, Commit
  // and Receive all return E_UNEXPECTED.
  m_file.Reset();
}

HRESULT StreamFileSink::WriteAt(const void* data, ULONG size, const LONGLONG* offset,
                                ULONG* written) {
  std::lock_guard<std::mutex> lock(m_lock);
  *written = 0;
  if (!m_file) return E_UNEXPECTED;
  // After an offset write the pointer stays past the written bytes, so a following stream Write
  // continues from there.
  if (offset) {
    LARGE_INTEGER at;
    at.QuadPart = *offset;
    if (!SetFilePointerEx(m_file.Get(), at, nullptr, FILE_BEGIN)) return STG_E_SEEKERROR;
  }
  DWORD n = 0;
  if (size && (!WriteFile(m_file.Get(), data, size, &n, nullptr) || n != size)) {
    *written = n;
    return STG_E_MEDIUMFULL;
  }
  *written = n;
  return S_OK;
}

}  // namespace simhost
