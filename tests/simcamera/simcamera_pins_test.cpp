// The simulated camera's pins as an application sees them: names, directions, categories, the
// types they offer and accept, and stream configuration.
#include "simcamera_support.h"
#include "sim_formats.h"

#include <uuids.h>

#include <algorithm>
#include <cstring>

namespace qel::sim::test {
namespace {

using qel::dshow::MediaType;

// One camera model's expectations: the pid picks the model in the device path, pins is its pin
// count, formats is the capture pin's type count (the still pin offers four more), and maxWidth is
// the widest capture width. For the 3 MP case that is 2 pins, 48 types (52 on the still pin) and
// 2592.
struct ModelCase {
  unsigned pid;
  size_t pins;
  size_t formats;
  LONG maxWidth;
};

// Each test runs once per ModelCase, against instance 1 of that pid, reset first so that no
// earlier test's format or state carries over.
class CameraModels : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    path = DevicePath(GetParam().pid, 1);
    ResetDevice(path);
    HRESULT load = E_FAIL;
    // The filter object can exist even though binding to the device failed, as
    // AnUnpluggedDeviceIsNotBound shows, so the load result is checked as well as the pointer.
    camera = CreateCamera(path.c_str(), &load);
    ASSERT_TRUE(camera);
    ASSERT_HRESULT_SUCCEEDED(load);
  }
  ComApartment com;
  std::wstring path;
  ComPtr<IBaseFilter> camera;
};

TEST_P(CameraModels, PinsAreOutputsWithTheirCategories) {
  auto pins = Pins(camera.Get());
  ASSERT_EQ(GetParam().pins, pins.size());
  // Indexed by pin position: the capture pin comes first and the still pin second. The VGA model
  // has one pin, so its loop only ever reads index 0.
  const wchar_t* names[] = {L"Capture", L"Still"};
  const GUID* categories[] = {&PIN_CATEGORY_CAPTURE, &PIN_CATEGORY_STILL};
  for (size_t i = 0; i < pins.size(); ++i) {
    PIN_INFO info;
    ASSERT_HRESULT_SUCCEEDED(pins[i]->QueryPinInfo(&info));
    EXPECT_STREQ(names[i], info.achName);
    EXPECT_EQ(PINDIR_OUTPUT, info.dir);
    // QueryPinInfo hands back a counted reference to the owning filter in pFilter, and that
    // reference must be released here.
    info.pFilter->Release();
    ComPtr<IKsPropertySet> ks;
    ASSERT_HRESULT_SUCCEEDED(pins[i].As(&ks));
    GUID cat = GUID_NULL;
    DWORD got = 0;
    ASSERT_HRESULT_SUCCEEDED(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &cat, sizeof(cat), &got));
    EXPECT_EQ(*categories[i], cat);
    EXPECT_EQ(sizeof(GUID), got);
    DWORD support = 0;
    EXPECT_EQ(S_OK, ks->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support));
    // Only Get is reported as supported, so the category is read-only.
    EXPECT_EQ(static_cast<DWORD>(KSPROPERTY_SUPPORT_GET), support);
    // Three refusals, each with its own code: an unknown property set, an unknown id in a known
    // set, and a 4-byte buffer, which is too small for a 16-byte GUID.
    EXPECT_EQ(E_PROP_SET_UNSUPPORTED, ks->Get(GUID_NULL, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &cat, sizeof(cat), &got));
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, ks->Get(AMPROPSETID_Pin, 99, nullptr, 0, &cat, sizeof(cat), &got));
    EXPECT_EQ(E_UNEXPECTED, ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &cat, 4, &got));
    ComPtr<IAMStreamConfig> config;
    EXPECT_HRESULT_SUCCEEDED(pins[i].As(&config));
  }
}

TEST_P(CameraModels, EveryOfferedTypeIsAcceptedAndMatchesItsStreamCaps) {
  auto pins = Pins(camera.Get());
  for (size_t p = 0; p < pins.size(); ++p) {
    auto& pin = pins[p];
    auto types = EnumTypes(pin.Get());
    // The still pin (the second) adds one still-only size per kind.
    ASSERT_EQ(GetParam().formats + (p == 1 ? 4u : 0u), types.size());
    ComPtr<IAMStreamConfig> config;
    ASSERT_HRESULT_SUCCEEDED(pin.As(&config));
    int count = 0, size = 0;
    ASSERT_HRESULT_SUCCEEDED(config->GetNumberOfCapabilities(&count, &size));
    // GetStreamCaps index i is checked against the i-th enumerated type, so both lists must have
    // the same length and the same order.
    EXPECT_EQ(static_cast<int>(types.size()), count);
    EXPECT_EQ(static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)), size);
    LONG widest = 0;
    for (int i = 0; i < count; ++i) {
      const AM_MEDIA_TYPE& t = *types[static_cast<size_t>(i)];
      EXPECT_EQ(S_OK, pin->QueryAccept(&t)) << i;
      AM_MEDIA_TYPE* caps = nullptr;
      VIDEO_STREAM_CONFIG_CAPS vscc;
      // GetStreamCaps allocates caps, which is freed with DeleteMediaType at the end of each pass.
      ASSERT_EQ(S_OK, config->GetStreamCaps(i, &caps, reinterpret_cast<BYTE*>(&vscc)));
      EXPECT_TRUE(qel::dshow::MediaTypesEqual(t, *caps)) << i;
      const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(t);
      ASSERT_NE(nullptr, v);
      EXPECT_EQ(v->bmiHeader.biWidth, vscc.InputSize.cx);
      EXPECT_EQ(v->bmiHeader.biHeight, vscc.InputSize.cy);
      EXPECT_EQ(FORMAT_VideoInfo, vscc.guid);
      // Each offered type carries its fastest rate as AvgTimePerFrame. MaxFrameInterval must be
      // strictly longer, which leaves a range from which SetFormatRoundTrips picks a slower rate.
      EXPECT_EQ(v->AvgTimePerFrame, vscc.MinFrameInterval);
      EXPECT_LT(vscc.MinFrameInterval, vscc.MaxFrameInterval);
      EXPECT_GE(v->bmiHeader.biWidth, 160);
      widest = std::max(widest, v->bmiHeader.biWidth);
      qel::dshow::DeleteMediaType(caps);
    }
    // On the still pin the widest size is the still-only one. On the capture pin it is the model's
    // maxWidth, for example 2592 for the 3 MP model.
    EXPECT_EQ(p == 1 ? kSimStillOnlyWidth : GetParam().maxWidth, widest);
    AM_MEDIA_TYPE* caps = nullptr;
    VIDEO_STREAM_CONFIG_CAPS vscc;
    // An index one past the last entry ends the list with S_FALSE, not with an error.
    EXPECT_EQ(S_FALSE, config->GetStreamCaps(count, &caps, reinterpret_cast<BYTE*>(&vscc)));
    // The four subtypes are all there.
    for (const GUID* g : {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_MJPG, &MEDIASUBTYPE_RGB24, &qel::dshow::kMediaSubtypeI420}) {
      bool found = false;
      for (auto& t : types) found = found || t->subtype == *g;
      EXPECT_TRUE(found);
    }
  }
}

TEST_P(CameraModels, EmptyPartialAndAlteredTypesAreRefused) {
  ComPtr<IPin> pin = PinByName(camera.Get(), L"Capture");
  ASSERT_TRUE(pin);
  auto types = EnumTypes(pin.Get());
  ASSERT_FALSE(types.empty());
  // The type is built up one field at a time: zeroed, then the major type, then the subtype, then
  // the format type without a block. At every stage QueryAccept answers S_FALSE, not a failure
  // code.
  AM_MEDIA_TYPE empty = {};
  EXPECT_EQ(S_FALSE, pin->QueryAccept(&empty));
  AM_MEDIA_TYPE partial = {};
  partial.majortype = MEDIATYPE_Video;
  EXPECT_EQ(S_FALSE, pin->QueryAccept(&partial));
  partial.subtype = MEDIASUBTYPE_YUY2;
  EXPECT_EQ(S_FALSE, pin->QueryAccept(&partial));
  partial.formattype = FORMAT_VideoInfo;  // but no format block
  EXPECT_EQ(S_FALSE, pin->QueryAccept(&partial));

  // Each change alters a single field of an offered type, and that one alteration alone must make
  // the type unacceptable. In "interval", 1000 units of 100 ns gives 100 µs per frame.
  struct Change {
    const char* what;
    void (*apply)(AM_MEDIA_TYPE&);
  } changes[] = {
      {"width", [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biWidth += 2; }},
      {"top-down", [](AM_MEDIA_TYPE& t) {
         auto& b = reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader;
         b.biHeight = -b.biHeight;
       }},
      {"subtype", [](AM_MEDIA_TYPE& t) { t.subtype = MEDIASUBTYPE_RGB32; }},
      {"interval", [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->AvgTimePerFrame = 1000; }},
      {"short format", [](AM_MEDIA_TYPE& t) { t.cbFormat = sizeof(VIDEOINFOHEADER) - 4; }},
      {"major type", [](AM_MEDIA_TYPE& t) { t.majortype = MEDIATYPE_Audio; }},
  };
  for (const auto& c : changes) {
    // t is rebuilt from the first offered type on every pass, so each change is tested by itself.
    MediaType t(*types[0]);
    c.apply(*t.Get());
    EXPECT_EQ(S_FALSE, pin->QueryAccept(t.Get())) << c.what;
  }
  // Only a null pointer is an error; malformed types are refused with S_FALSE.
  EXPECT_EQ(E_POINTER, pin->QueryAccept(nullptr));
}

TEST_P(CameraModels, SetFormatRoundTripsAndThePinThenOffersOnlyThatType) {
  for (auto& pin : Pins(camera.Get())) {
    ComPtr<IAMStreamConfig> config;
    ASSERT_HRESULT_SUCCEEDED(pin.As(&config));
    int count = 0, size = 0;
    config->GetNumberOfCapabilities(&count, &size);
    // Three indices are tried: the last, the middle and the second. With 48 types that is 47, 24
    // and 1; with the still pin's 52 it is 51, 26 and 1.
    for (int i : {count - 1, count / 2, 1}) {
      AM_MEDIA_TYPE* caps = nullptr;
      VIDEO_STREAM_CONFIG_CAPS vscc;
      ASSERT_EQ(S_OK, config->GetStreamCaps(i, &caps, reinterpret_cast<BYTE*>(&vscc)));
      // A slower rate within the range is kept as given.
      reinterpret_cast<VIDEOINFOHEADER*>(caps->pbFormat)->AvgTimePerFrame = vscc.MaxFrameInterval;
      ASSERT_EQ(S_OK, config->SetFormat(caps));
      AM_MEDIA_TYPE* got = nullptr;
      ASSERT_EQ(S_OK, config->GetFormat(&got));
      EXPECT_EQ(caps->subtype, got->subtype);
      // Only the BITMAPINFOHEADER bytes are compared; the frame interval is checked separately on
      // the next line.
      EXPECT_EQ(0, std::memcmp(&reinterpret_cast<VIDEOINFOHEADER*>(caps->pbFormat)->bmiHeader,
                               &reinterpret_cast<VIDEOINFOHEADER*>(got->pbFormat)->bmiHeader,
                               sizeof(BITMAPINFOHEADER)));
      EXPECT_EQ(vscc.MaxFrameInterval, reinterpret_cast<VIDEOINFOHEADER*>(got->pbFormat)->AvgTimePerFrame);
      auto offered = EnumTypes(pin.Get());
      ASSERT_EQ(1u, offered.size());
      EXPECT_TRUE(qel::dshow::MediaTypesEqual(*got, *offered[0]));
      EXPECT_EQ(S_OK, pin->QueryAccept(got));
      // Another format is refused now.
      AM_MEDIA_TYPE* other = nullptr;
      // Index 2 is used when i is 1, so that other is never the type that was just set. The call's
      // result is not checked.
      config->GetStreamCaps(i == 1 ? 2 : 1, &other, reinterpret_cast<BYTE*>(&vscc));
      EXPECT_EQ(S_FALSE, pin->QueryAccept(other));
      qel::dshow::DeleteMediaType(other);
      qel::dshow::DeleteMediaType(got);
      qel::dshow::DeleteMediaType(caps);
    }
    AM_MEDIA_TYPE bad = {};
    // An all-zero type is an error from SetFormat, whereas QueryAccept refused the same empty type
    // with S_FALSE.
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, config->SetFormat(&bad));
    EXPECT_EQ(E_POINTER, config->SetFormat(nullptr));
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CameraModels,
                         ::testing::Values(ModelCase{kSimPid3Mp, 2, 48, 2592}, ModelCase{kSimPidVga, 1, 20, 640}));

// When no device path is loaded, the filter binds to the default device and shows the 3 MP model's
// two pins. filterInstances in the shared state counts live filter objects and drops back to 0
// once this one is released.
TEST(CameraBinding, WithoutLoadTheDefault3MpDeviceIsBound) {
  ComApartment com;
  ResetDevice(kDefaultDevicePath);
  ComPtr<IBaseFilter> camera = CreateCamera(nullptr);
  ASSERT_TRUE(camera);
  EXPECT_EQ(2u, Pins(camera.Get()).size());
  SimCameraDevice d;
  ASSERT_HRESULT_SUCCEEDED(d.Open(kDefaultDevicePath));
  EXPECT_EQ(1u, d.State()->filterInstances);
  camera.Reset();
  EXPECT_EQ(0u, d.State()->filterInstances);
}

// Clearing plugged in the shared state before creation still yields a filter object, but with the
// not-connected load result and no pins.
TEST(CameraBinding, AnUnpluggedDeviceIsNotBound) {
  ComApartment com;
  const std::wstring path = DevicePath(kSimPid3Mp, 9);
  ResetDevice(path);
  SimCameraDevice d;
  ASSERT_HRESULT_SUCCEEDED(d.Open(path));
  d.State()->plugged = 0;
  HRESULT load = S_OK;
  ComPtr<IBaseFilter> camera = CreateCamera(path.c_str(), &load);
  ASSERT_TRUE(camera);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), load);
  EXPECT_TRUE(Pins(camera.Get()).empty());
}

// The model recorded in the state by Open with SimModel::Vga outlives that handle, which is closed
// by the inner scope. A filter created afterwards shows the VGA model's single pin.
TEST(CameraBinding, ModelComesFromThePidOrFromTheState) {
  ComApartment com;
  const std::wstring path = DevicePath(0x1111, 3);
  ResetDevice(path);
  {
    SimCameraDevice d;
    ASSERT_HRESULT_SUCCEEDED(d.Open(path, SimModel::Vga));
  }
  ComPtr<IBaseFilter> camera = CreateCamera(path.c_str());
  ASSERT_TRUE(camera);
  EXPECT_EQ(1u, Pins(camera.Get()).size());
}

}  // namespace
}  // namespace qel::sim::test
