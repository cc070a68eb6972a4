// The format plumbing that the filter's output pins share: the format list a pin offers through
// GetMediaType and IAMStreamConfig, the check against the pin's current type, the buffer sizes and
// the pin category (IKsPropertySet). A pin supplies a few hooks: its formats, its category, its
// minimum buffer count, and what SetFormat stores besides the type. Setting a type on the camera
// (SetMediaType) stays with each pin.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <mutex>
#include <vector>

#include "format_record.h"
#include "media_type.h"
#include "source.h"

namespace tandro {

class CTandro;
class HandOver;
class VideoDevice;

class COutputPin : public qel::dshow::SourceStream, public IAMStreamConfig, public IKsPropertySet {
 public:
  COutputPin(const wchar_t* name, HRESULT* hr, CTandro* parent);
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Output pin: the list's records from index 2 on, the current type (or the one a reconnection
  // is to connect with) at the two placeholders.
  HRESULT GetMediaType(int position, qel::dshow::MediaType* mt) override;
  // Only the pin's current type, or the one a reconnection is to connect with.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override;

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** mt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override;
  // IKsPropertySet: the pin category, read only.
  STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength, DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // The pin's claim on its hand-over, for its filter object: held only while the pin is connected
  // and its streaming thread lives, so no claim outlives the thread that serves it.
  void OpenClaim();
  void CloseClaim();

  HRESULT Active() override;
  // A downstream failure ends the stream: the graph hears of it (EC_ERRORABORT with the result)
  // unless the downstream filter was stopped first, as a stopping graph does.
  void OnDeliverRefused(HRESULT hr) override;

 protected:
  // The hand-over the pin takes its frames from.
  virtual HandOver& Frames() const = 0;
  // Called by the pins' OnThreadDestroy: the claim goes at once.
  void StreamEnded();

  // Hooks. The formats the pin offers (empty without a device).
  virtual std::vector<FormatRecord> Formats() const = 0;
  virtual const GUID& Category() const = 0;
  // Buffers the pin asks its allocator for at least.
  virtual long MinBuffers() const = 0;
  // False while the pin can offer nothing at all (GetMediaType answers S_FALSE).
  virtual bool CanOffer() const { return true; }
  // What SetFormat changes in the type it stores; nothing by default.
  virtual void AdjustStoredFormat(qel::dshow::MediaType*) {}
  // Whether the pin could connect with this type (asked before a reconnection starts); S_OK by
  // default.
  virtual HRESULT CanTake(const AM_MEDIA_TYPE*) { return S_OK; }
  // The pin is connected with this type: it is the current one now. Under the pin's lock.
  void TakeConnectedType(const qel::dshow::MediaType& mt);

  CTandro* parent_;
  VideoDevice* device_;
  qel::dshow::MediaType current_;  // the pin's current type; kept across disconnections
  // The type SetFormat asked for while the pin was connected, until the reconnection connects:
  // the graph may complete a reconnection after ReconnectEx returned, and until then the pin's
  // type stays what it is connected with.
  qel::dshow::MediaType pending_;

 private:
  // A pin made while no camera was bound (its bind could not look yet) takes the first format
  // once the camera is, as it would have when it was made. Under the pin's lock.
  void TakeFirstFormatIfNone();

  std::mutex claimMutex_;
  bool streamAlive_ = false;  // guarded by claimMutex_
};

}  // namespace tandro
