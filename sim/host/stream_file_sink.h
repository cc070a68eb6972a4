// A file sink for Wine's AVI Mux. The mux writes its file through IStream (Seek and Write) on the
// pin it is connected to; Wine's File Writer's input pin has no IStream, so a graph of Wine's AVI
// Mux and File Writer fails to pause with E_NOINTERFACE. This sink's one input pin offers IStream
// on a file, and IMemInputPin (samples written at the byte offset their start time gives, as the
// File Writer does) for any other writer.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <mutex>
#include <string>

#include "com_unknown.h"
#include "unique_handle.h"

namespace simhost {

class StreamFileSink;

class StreamFileSinkPin final : public qel::dshow::InterfaceList<IPin, IMemInputPin, IStream> {
 public:
  explicit StreamFileSinkPin(StreamFileSink* filter) : m_filter(filter) {}

  // IUnknown (the filter's count: the pin lives as long as its filter)
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IPin
  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** e) override;
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** a) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* done) override;
  STDMETHODIMP ReceiveCanBlock() override { return S_OK; }
  // ISequentialStream / IStream
  STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Write(const void* data, ULONG size, ULONG* written) override;
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override;
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Commit(DWORD) override;
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  IUnknown* QueryMore(REFIID riid) override;  // ISequentialStream

  StreamFileSink* m_filter;
  IPin* m_peer = nullptr;  // counted
  AM_MEDIA_TYPE m_mt{};
};

class StreamFileSink final : public qel::dshow::ComObject<IBaseFilter> {
 public:
  // Creates the sink on `path` (created or truncated); null with *hr set when the file cannot be.
  static StreamFileSink* Create(const std::wstring& path, HRESULT* hr);

  // IPersist / IMediaFilter / IBaseFilter
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME) override;
  STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** e) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // Closes the file; later writes fail. Call after the graph has stopped.
  void Close();

 private:
  friend class StreamFileSinkPin;
  StreamFileSink() : m_pin(this) {}
  ~StreamFileSink() override;
  IUnknown* QueryMore(REFIID riid) override;  // IPersist, IMediaFilter
  HRESULT WriteAt(const void* data, ULONG size, const LONGLONG* offset, ULONG* written);

  std::mutex m_lock;
  UniqueHandle m_file;
  FILTER_STATE m_state = State_Stopped;
  IFilterGraph* m_graph = nullptr;  // not counted: the graph owns the filter
  std::wstring m_name;
  StreamFileSinkPin m_pin;
};

}  // namespace simhost
