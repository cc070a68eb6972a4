/*
 * Implements the capture filter's output pin: it offers the pin's format records as media types,
 * answers IAMStreamConfig and the pin-category property, sizes buffers from the current type, and
 * ties streaming to the frame hand-over's claim. current_ is the chosen or connected type and
 * pending_ the type a reconnect is switching to, both kept under lock_. Active marks the stream
 * alive before the thread starts, OpenClaim opens the claim only while it is, and StreamEnded
 * clears the mark and closes the claim.
 */
#include "output_pin.h"

#include <algorithm>

#include "format_list.h"
#include "hand_over.h"
#include "module_state.h"
#include "pin_category.h"
#include "pin_reconnect.h"
#include "tandro_filter.h"

namespace tandro {

using qel::dshow::AutoLock;
using qel::dshow::MediaType;

// device_ is read from g_pVD once, when the pin is built; SetFormat and GetStreamCaps refuse while
// it is null.
COutputPin::COutputPin(const wchar_t* name, HRESULT* hr, CTandro* parent)
    : SourceStream(name, hr, parent), parent_(parent), device_(g_pVD) {}

HRESULT STDMETHODCALLTYPE COutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  using qel::dshow::GetInterface;
  if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return SourceStream::NonDelegatingQueryInterface(riid, ppv);
}

void COutputPin::TakeFirstFormatIfNone() {
  if (current_.Valid() || !CanOffer()) return;
  std::vector<FormatRecord> list = Formats();
  // Placeholder records and zero-sized ones are skipped; the first remaining record becomes
  // current_, which stays empty when none qualifies.
  for (size_t i = kPlaceholderRecords; i < list.size(); ++i) {
    if (list[i].width == 0 || list[i].height == 0) continue;
    BuildRecordType(list[i], &current_);
    return;
  }
}

HRESULT COutputPin::GetMediaType(int position, MediaType* mt) {
  AutoLock lock(lock_);
  if (!mt) return E_POINTER;
  if (!CanOffer()) return S_FALSE;
  TakeFirstFormatIfNone();
  if (position < 0) return E_INVALIDARG;
  std::vector<FormatRecord> list = Formats();
  if (position >= static_cast<int>(list.size())) return VFW_S_NO_MORE_ITEMS;
  // The placeholder positions offer the pending type while a reconnect is under way, else the
  // current one.
  if (position < kPlaceholderRecords) {
    const MediaType& offered = pending_.Valid() ? pending_ : current_;
    if (!offered.Valid()) return S_FALSE;
    *mt = *offered;
    return S_OK;
  }
  return BuildRecordType(list[static_cast<size_t>(position)], mt);
}

HRESULT COutputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  AutoLock lock(lock_);
  if (!mt) return E_POINTER;
  // Only the whole current or pending type is accepted, so a reconnect to pending_ passes while
  // other list entries are refused.
  bool current = current_.Valid() && qel::dshow::MediaTypesEqual(*mt, *current_);
  bool pending = pending_.Valid() && qel::dshow::MediaTypesEqual(*mt, *pending_);
  return current || pending ? S_OK : E_INVALIDARG;
}

void COutputPin::TakeConnectedType(const MediaType& mt) {
  current_ = mt;
  pending_.Clear();
}

HRESULT COutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) {
  AutoLock lock(lock_);
  if (!alloc || !req) return E_POINTER;
  if (!HasVideoInfo(*current_)) return E_UNEXPECTED;
  long size = static_cast<long>(
      reinterpret_cast<const VIDEOINFOHEADER*>(current_->pbFormat)->bmiHeader.biSizeImage);
  ALLOCATOR_PROPERTIES want = {};
  // The pin asks for at least MinBuffers() buffers, each of the current format's biSizeImage,
  // aligned to 16; an allocator that grants smaller buffers fails the call.
  want.cBuffers = std::max(MinBuffers(), req->cBuffers);
  want.cbBuffer = size;
  want.cbAlign = 16;
  ALLOCATOR_PROPERTIES got = {};
  HRESULT hr = alloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  return got.cbBuffer < size ? E_FAIL : S_OK;
}

STDMETHODIMP COutputPin::SetFormat(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_INVALIDARG;
  MediaType wanted;
  {
    AutoLock lock(lock_);
    // Checked before anything is stored: a complete video header of a size and compression the
    // pin offers; its image size is the format's own, whatever the caller's type said.
    if (!HasVideoInfo(*mt) || !device_) return E_INVALIDARG;
    const auto& b = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    std::vector<FormatRecord> list = Formats();
    // A result below kPlaceholderRecords is treated as no offered record of that width and height.
    if (FindRecordBySize(list, b.biWidth, b.biHeight) < kPlaceholderRecords) return E_INVALIDARG;
    wanted = *mt;
    int record = NormaliseToRecord(list, &wanted);
    if (record < 0) return NormaliseFailure(record);
    AdjustStoredFormat(&wanted);
    // When the pin is unconnected or outside a graph, the type simply becomes current, and
    // GetMediaType offers it first.
    if (!IsConnected() || !parent_->Graph()) {
      current_ = wanted;
      return S_OK;
    }
    HRESULT can = CanTake(wanted.Get());
    if (FAILED(can)) return can;
    pending_ = wanted;
  }
  // The reconnect runs with lock_ released; while it runs, GetMediaType offers pending_ and
  // CheckMediaType accepts it.
  HRESULT hr = ReconnectWithNewType(this, parent_->Graph(), wanted.Get());
  if (FAILED(hr)) {
    AutoLock lock(lock_);
    pending_.Clear();
  }
  return hr;
}

STDMETHODIMP COutputPin::GetFormat(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(lock_);
  TakeFirstFormatIfNone();
  *mt = qel::dshow::CreateMediaType(current_.Get());
  return *mt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP COutputPin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  AutoLock lock(lock_);
  *count = static_cast<int>(Formats().size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

STDMETHODIMP COutputPin::GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) {
  AutoLock lock(lock_);
  if (!device_) return E_UNEXPECTED;
  TakeFirstFormatIfNone();
  return StreamCapsFromList(Formats(), *current_, index, mt, caps);
}

void COutputPin::OpenClaim() {
  std::lock_guard<std::mutex> lock(claimMutex_);
  // The claim is keyed by the parent filter, and claimMutex_ keeps it from racing StreamEnded's
  // close.
  if (streamAlive_ && IsConnected()) Frames().Open(parent_);
}

void COutputPin::CloseClaim() { Frames().Close(parent_); }

HRESULT COutputPin::Active() {
  {
    // Marked before the thread starts, so its end always comes after.
    std::lock_guard<std::mutex> lock(claimMutex_);
    // A thread that is still running leaves the flag alone; a failed start clears it again through
    // StreamEnded.
    if (IsConnected() && !ThreadRunning()) streamAlive_ = true;
  }
  HRESULT hr = SourceStream::Active();
  if (FAILED(hr)) StreamEnded();
  return hr;
}

void COutputPin::StreamEnded() {
  std::lock_guard<std::mutex> lock(claimMutex_);
  streamAlive_ = false;
  Frames().Close(parent_);
}

void COutputPin::OnDeliverRefused(HRESULT hr) {
  StreamEnded();
  // A refusal that succeeded, came from a wrong state or follows a stop request ends quietly; any
  // other error sends end of stream and EC_ERRORABORT carrying hr.
  if (SUCCEEDED(hr) || hr == VFW_E_WRONG_STATE || StopRequested()) return;
  DeliverEndOfStream();
  source_->NotifyEvent(EC_ERRORABORT, hr, 0);
}

STDMETHODIMP COutputPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength,
                             DWORD* returned) {
  return qel::dshow::PinCategoryGet(Category(), set, id, data, dataLength, returned);
}

STDMETHODIMP COutputPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  return qel::dshow::PinCategoryQuerySupported(set, id, support);
}

}  // namespace tandro
