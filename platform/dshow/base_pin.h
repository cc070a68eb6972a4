// Pins: the IPin base with media-type negotiation, an output pin that decides the allocator with
// its peer (falling back to the system memory allocator), and an input pin with IMemInputPin.
// Pins are owned by their filter and count their references on it.
#pragma once

#include "com_object.h"
#include "com_ptr.h"
#include "lock.h"
#include "media_type.h"

#include <dshow.h>

#include <mutex>
#include <string>

namespace qel::dshow {

class BaseFilter;

class BasePin : public UnknownBase, public IPin, public IQualityControl {
 public:
  // lock: the filter's state lock, which guards connection and media-type changes.
  BasePin(const wchar_t* name, BaseFilter* filter, CritSec* lock, PIN_DIRECTION dir);
  ~BasePin() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // Negotiation, overridden by each pin.
  // S_OK for a type this pin accepts; any other value refuses it.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
  // The type at a position: S_OK, or VFW_S_NO_MORE_ITEMS / S_FALSE past the end.
  virtual HRESULT GetMediaType(int position, MediaType* mt);
  // Makes mt the connection's type.
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* mt);
  virtual HRESULT CheckConnect(IPin* peer);
  virtual HRESULT CompleteConnect(IPin* peer);
  virtual HRESULT BreakConnect();
  // State changes of the filter: Stopped->Paused, Paused->Stopped, Paused->Running.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  // IPin
  STDMETHODIMP Connect(IPin* receive, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** e) override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* n) override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter* self, Quality q) override;
  STDMETHODIMP SetSink(IQualityControl* sink) override;

  bool IsConnected() const { return static_cast<bool>(connected_); }
  IPin* ConnectedPin() const { return connected_.Get(); }
  const MediaType& CurrentMediaType() const { return mt_; }
  const std::wstring& Name() const { return name_; }
  BaseFilter* Filter() const { return filter_; }
  PIN_DIRECTION Direction() const { return dir_; }

 protected:
  HRESULT AttemptConnection(IPin* receive, const AM_MEDIA_TYPE* mt);
  HRESULT TryTypes(IPin* receive, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types);
  void DropConnection();

  std::wstring name_;
  BaseFilter* filter_;
  CritSec* lock_;
  PIN_DIRECTION dir_;
  ComPtr<IPin> connected_;
  MediaType mt_;
  REFERENCE_TIME segStart_ = 0, segStop_ = 0;
  double segRate_ = 1.0;
};

class OutputPin : public BasePin {
 public:
  OutputPin(const wchar_t* name, BaseFilter* filter, CritSec* lock);

  // Sets the allocator's properties (buffer count and size); req holds the peer's wishes.
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) = 0;
  // Picks the allocator: the peer's, else the system memory allocator.
  virtual HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** out);

  HRESULT CheckConnect(IPin* peer) override;
  HRESULT CompleteConnect(IPin* peer) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                            DWORD flags);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  ComPtr<IMemAllocator> Allocator() const;

  // An output pin receives no stream control from upstream.
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

 private:
  ComPtr<IMemInputPin> Input() const;

  // The connection may be broken from another thread while the streaming thread delivers (a
  // filter may drop another filter's connection): the streaming thread takes its own references.
  mutable std::mutex connectionLock_;
  ComPtr<IMemAllocator> allocator_;
  ComPtr<IMemInputPin> input_;
};

class InputPin : public BasePin, public IMemInputPin {
 public:
  InputPin(const wchar_t* name, BaseFilter* filter, CritSec* lock);
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckConnect(IPin* peer) override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  // IPin
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** alloc) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* alloc, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  // The base refuses samples while the filter is stopped or the pin flushes; derived pins call it
  // first and then handle the sample.
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long n, long* done) override;
  STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

  bool IsFlushing() const { return flushing_; }

 protected:
  ComPtr<IMemAllocator> allocator_;
  bool readOnly_ = false;
  volatile bool flushing_ = false;
};

}  // namespace qel::dshow
