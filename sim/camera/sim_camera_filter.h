// The simulated camera capture filter: binds one simulated device (by the DevicePath of the
// property bag given to Load, or the default 3 MP device) and exposes its pins, its still trigger,
// its image and camera controls and the controller's register port.
#pragma once

#include "ks_topology_info.h"
#include "sim_camera_pin.h"
#include "sim_camera_state.h"

#include <ks.h>
#include <ksproxy.h>

namespace qel::sim {

class SimCameraFilter;

// IAMCameraControl of the filter: its methods have the signatures of IAMVideoProcAmp's, so it is a
// part object whose references are the filter's.
class SimCameraControl final : public IAMCameraControl {
 public:
  explicit SimCameraControl(SimCameraFilter* f) : f_(f) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetRange(long property, long* min, long* max, long* step, long* def, long* caps) override;
  STDMETHODIMP Set(long property, long value, long flags) override;
  STDMETHODIMP Get(long property, long* value, long* flags) override;

 private:
  SimCameraFilter* f_;
};

// The vendor driver's register access, as IKsPropertySet of the filter: a part object whose
// references are the filter's. Requests go to the same register port (sim_register_port.h).
class SimVendorPropertySet final : public IKsPropertySet {
 public:
  explicit SimVendorPropertySet(SimCameraFilter* f) : f_(f) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength) override;
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength, DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

 private:
  SimCameraFilter* f_;
};

// IKsTopologyInfo of the filter: a processing unit and the extension unit, at the node the
// device's state names. A part object whose references are the filter's.
class SimTopologyInfo final : public IKsTopologyInfo {
 public:
  explicit SimTopologyInfo(SimCameraFilter* f) : f_(f) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP get_NumCategories(DWORD* count) override;
  STDMETHODIMP get_Category(DWORD index, GUID* category) override;
  STDMETHODIMP get_NumConnections(DWORD* count) override;
  STDMETHODIMP get_ConnectionInfo(DWORD index, KSTOPOLOGY_CONNECTION* connection) override;
  STDMETHODIMP get_NodeName(DWORD node, WCHAR* name, DWORD bufferSize, DWORD* nameLength) override;
  STDMETHODIMP get_NumNodes(DWORD* count) override;
  STDMETHODIMP get_NodeType(DWORD node, GUID* type) override;
  STDMETHODIMP CreateNodeInstance(DWORD node, REFIID iid, void** object) override;

 private:
  DWORD ExtensionUnitNode();
  SimCameraFilter* f_;
};

class SimCameraFilter final : public qel::dshow::SourceFilter,
                              public IAMVideoControl,
                              public IAMVideoProcAmp,
                              public IKsControl,
                              public IPersistPropertyBag,
                              public ISpecifyPropertyPages {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  ~SimCameraFilter() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // A live source: while paused it has nothing to cue, which the graph must not wait for.
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  // As a driver's pin, no frame leaves the camera once Pause has returned: a graph that stops
  // after pausing stops its downstream filters first and must get no sample after theirs.
  STDMETHODIMP Pause() override;

  // Pins appear when the device is bound; asking for them binds the default device.
  int GetPinCount() override;
  qel::dshow::BasePin* GetPin(int n) override;

  // IAMVideoControl
  STDMETHODIMP GetCaps(IPin* pin, long* flags) override;
  STDMETHODIMP SetMode(IPin* pin, long mode) override;
  STDMETHODIMP GetMode(IPin* pin, long* mode) override;
  STDMETHODIMP GetCurrentActualFrameRate(IPin* pin, LONGLONG* rate) override;
  STDMETHODIMP GetMaxAvailableFrameRate(IPin* pin, long index, SIZE dims, LONGLONG* rate) override;
  STDMETHODIMP GetFrameRateList(IPin* pin, long index, SIZE dims, long* count, LONGLONG** rates) override;
  // IAMVideoProcAmp (IAMCameraControl has the same methods, so it lives in cameraControl_).
  STDMETHODIMP GetRange(long property, long* min, long* max, long* step, long* def, long* caps) override;
  STDMETHODIMP Set(long property, long value, long flags) override;
  STDMETHODIMP Get(long property, long* value, long* flags) override;
  // IKsControl
  STDMETHODIMP KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                          ULONG* returned) override;
  STDMETHODIMP KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data, ULONG dataLength,
                        ULONG* returned) override;
  STDMETHODIMP KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data, ULONG dataLength,
                       ULONG* returned) override;
  // IPersistPropertyBag (GetClassID is the filter's)
  STDMETHODIMP GetClassID(CLSID* clsid) override { return SourceFilter::GetClassID(clsid); }
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
  STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;
  // ISpecifyPropertyPages: the driver's own page (sim_camera_page.h)
  STDMETHODIMP GetPages(CAUUID* pages) override;

  SimCameraDevice* Device() { return &device_; }
  bool Bound() const { return bound_; }
  // The device was unplugged since this filter bound it (or is unplugged now): the filter is dead.
  // Under the device's lock.
  bool DeviceGone();
  // Binds the default device when nothing is bound yet.
  void BindIfNeeded() { EnsureBound(); }

 private:
  explicit SimCameraFilter(IUnknown* outer);
  HRESULT Bind(const std::wstring& devicePath);
  void EnsureBound();
  SimCameraPin* PinOf(IPin* pin);

  SimCameraDevice device_;
  SimCameraControl cameraControl_{this};
  SimTopologyInfo topologyInfo_{this};
  SimVendorPropertySet vendorPropertySet_{this};
  bool bound_ = false;
  uint32_t unplugsAtBind_ = 0;
  bool loadTried_ = false;
  long mode_[2] = {0, 0};
};

}  // namespace qel::sim
