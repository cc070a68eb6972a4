// The virtual camera: the source filter that applications open in place of the physical camera.
// All filter objects of a process share one VideoDevice (g_pVD), which holds the private graph.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <memory>

#include "custom_interfaces.h"
#include "source.h"

namespace tandro {

class CTandroStream;
class CScopeWindow;

class CTandro final : public qel::dshow::SourceFilter,
                      public ISpecifyPropertyPages,
                      public IFilterEffects,
                      public IDeviceName,
                      public ISnapshotControl,
                      public IAMVideoControl {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  CTandro(IUnknown* outer, HRESULT* hr);
  ~CTandro() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMediaFilter
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;

  // IFilterEffects
  STDMETHODIMP ShowDevicePropertyPage(HWND owner) override;
  STDMETHODIMP GetDeviceName(std::wstring* name) override;
  STDMETHODIMP SetMirror(int32_t mirror) override;
  STDMETHODIMP SetFlip(int32_t flip) override;
  STDMETHODIMP GetMirror(int32_t* mirror) override;
  STDMETHODIMP GetFlip(int32_t* flip) override;
  STDMETHODIMP SetRGBGain(uint8_t red, uint8_t green, uint8_t blue) override;
  STDMETHODIMP GetRGBGain(uint8_t* red, uint8_t* green, uint8_t* blue) override;
  STDMETHODIMP SetWhiteBalanceEnable(int32_t enable) override;
  STDMETHODIMP GetWhiteBalanceEnable(int32_t* enable) override;

  // ISnapshotControl (GetDeviceName above)
  STDMETHODIMP RequestSnapshot() override;
  STDMETHODIMP OpenSnapshotFolder() override;
  STDMETHODIMP MaxSnapshot() override;
  STDMETHODIMP StillSnapshot() override;
  STDMETHODIMP SetResizeType(int32_t type) override;
  STDMETHODIMP GetResizeType(int32_t* type) override;

  // IAMVideoControl
  STDMETHODIMP GetCaps(IPin*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP SetMode(IPin* pin, long mode) override;
  STDMETHODIMP GetMode(IPin*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentActualFrameRate(IPin*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMaxAvailableFrameRate(IPin*, long, SIZE, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFrameRateList(IPin*, long, SIZE, long*, LONGLONG**) override { return E_NOTIMPL; }

  CTandroStream* CaptureStream();
  // The stream time of this object's capture pin: the graph's clock time minus the start time of
  // Run, or, in a graph without a clock, the device's clock time since Run with the paused time
  // left out. E_FAIL without either clock.
  HRESULT CurrentStreamTime(REFERENCE_TIME* t);
  // 1 while a still-trigger thread of this object runs.
  std::atomic<int32_t> StillTriggerRunning{0};

 private:
  // The device-change and resume watcher, from Run to Stop.
  std::unique_ptr<CScopeWindow> scope_;
  // Guarded by the state lock; used only without a graph clock.
  REFERENCE_TIME ownOrigin_ = 0, pausedStreamTime_ = 0;
};

}  // namespace tandro
