// What the conformance tests of the simulated camera share: the camera created as an application
// creates it (from simcamera.dll, bound by a property bag), a fresh device state per test, graphs
// through the Capture Graph Builder into a Sample Grabber, and frame decoding.
#pragma once

#include "com_ptr.h"
#include "media_type.h"
#include "qedit_ids.h"
#include "sim_camera_ids.h"
#include "sim_camera_state.h"
#include "sim_pattern.h"

#include <gtest/gtest.h>

#include <dshow.h>
#include <qedit.h>

#include <mutex>
#include <string>
#include <vector>

namespace qel::sim::test {

using qel::dshow::ComPtr;

class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

// A device path of the given PID and instance, and its state reset to power-on, plugged, no faults.
std::wstring DevicePath(unsigned pid, int instance);
void ResetDevice(const std::wstring& path);

// The camera as the device list binds it: created from the module's class factory, then Load with
// FriendlyName, CLSID and DevicePath. Null path: created without Load.
ComPtr<IBaseFilter> CreateCamera(const wchar_t* devicePath, HRESULT* loadResult = nullptr);
HMODULE CameraModule();

std::vector<ComPtr<IPin>> Pins(IBaseFilter* f);
ComPtr<IPin> PinByName(IBaseFilter* f, const wchar_t* name);
std::vector<qel::dshow::MediaType> EnumTypes(IPin* pin);

// A frame the grabber saw.
struct Frame {
  uint32_t counter;
  REFERENCE_TIME start, stop;
  bool hasTime;
  long length;
  std::vector<uint8_t> bytes;  // kept only when asked for
};

class Grabber : public ISampleGrabberCB {
 public:
  explicit Grabber(bool keepBytes = false) : keep_(keepBytes) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  void SetFormat(const AM_MEDIA_TYPE& mt);
  std::vector<Frame> Frames();
  size_t Count();
  bool WaitFor(size_t n, DWORD ms);

 private:
  std::mutex m_;
  std::vector<Frame> frames_;
  bool keep_;
  GUID subtype_ = GUID_NULL;
  int width_ = 0, height_ = 0;
};

// Reads the frame counter the camera put into a frame of the given type.
uint32_t DecodeCounter(const GUID& subtype, int width, int height, const uint8_t* data, long length);

// Camera -> (Capture Graph Builder) -> Sample Grabber -> Null Renderer for one pin category.
struct CaptureGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IBaseFilter> grabberFilter, nullRenderer;
  ComPtr<ISampleGrabber> grabber;

  HRESULT Create(IBaseFilter* camera);
  HRESULT Render(IBaseFilter* camera, const GUID& category, Grabber* callback);
  long WaitEvent(long code, DWORD ms);
  ~CaptureGraph();
};

}  // namespace qel::sim::test
