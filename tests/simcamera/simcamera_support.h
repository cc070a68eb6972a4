// What the conformance tests of the simulated camera share: the camera created as an application
// creates it (from simcamera.dll, bound by a property bag), a fresh device state per test, graphs
// through the Capture Graph Builder into a Sample Grabber, and frame decoding.
#pragma once

#include "com_ptr.h"
#include "media_type.h"
#include "qedit_ids.h"
#include "sample_log.h"
#include "sim_camera_ids.h"
#include "sim_camera_state.h"
#include "sim_pattern.h"

#include <gtest/gtest.h>

#include <dshow.h>
#include <qedit.h>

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

// A frame the grabber saw, and the grabber.
using Frame = SampleRecord;
using Grabber = SampleLog;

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
