// The simulated camera's own page, as a program that opens a driver's pages finds it: on the
// filter and the capture pin (not the still pin), made by its registered class, showing what it was
// given and the current capture format.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "page_frame.h"
#include "register_camera.h"
#include "sim_camera_page.h"
#include "sim_camera_page_ids.h"
#include "simcamera_support.h"

namespace tandro::test {

using qel::pageframe::PageFrame;
using qel::pageframe::PumpMessages;
namespace {

using qel::dshow::ComPtr;
using qel::dshow::QueryAs;
using qel::sim::kSimCameraPageClsid;

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[256] = {};
  GetDlgItemTextW(dialog, id, text, 256);
  return text;
}

class SimCameraPageTest : public RegisterCamera {
 protected:
  void SetUp() override {
    RegisterCamera::SetUp();
    using Fn = HRESULT(WINAPI*)();
    auto reg = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(qel::sim::test::CameraModule(), "DllRegisterServer")));
    ASSERT_TRUE(reg);
    ASSERT_HRESULT_SUCCEEDED(reg());
  }
  // The one page the object lists.
  static void ExpectOwnPage(IUnknown* object) {
    auto pages = QueryAs<ISpecifyPropertyPages>(object);
    ASSERT_TRUE(pages);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(list.pElems[0], kSimCameraPageClsid));
    CoTaskMemFree(list.pElems);
  }
};

TEST_F(SimCameraPageTest, FilterAndCapturePinListThePageAndTheStillPinNone) {
  ExpectOwnPage(camera.Get());
  ExpectOwnPage(qel::sim::test::PinByName(camera.Get(), L"Capture").Get());
  EXPECT_FALSE(QueryAs<ISpecifyPropertyPages>(qel::sim::test::PinByName(camera.Get(), L"Still").Get()));
}

TEST_F(SimCameraPageTest, ShowsTheFilterAndItsCaptureFormat) {
  PageFrame frame;
  ASSERT_EQ(frame.Add(kSimCameraPageClsid, camera.Get()), S_OK);
  ASSERT_HRESULT_SUCCEEDED(frame.Show(0));
  HWND page = frame.PageWindow();
  ASSERT_TRUE(page);
  EXPECT_EQ(ItemText(page, IDC_SIM_PAGE_OBJECT).rfind(L"Filter: ", 0), 0u);
  EXPECT_EQ(ItemText(page, IDC_SIM_PAGE_FORMAT), L"YUY2 160x120, 30 fps");
  // It changes nothing: never dirty, so the frame applies nothing.
  EXPECT_EQ(frame.Apply(), 0);
}

TEST_F(SimCameraPageTest, PinPageFollowsTheFormatSetSinceItWasConnected) {
  ComPtr<IPin> capture = qel::sim::test::PinByName(camera.Get(), L"Capture");
  PageFrame frame;
  ASSERT_EQ(frame.Add(kSimCameraPageClsid, capture.Get()), S_OK);
  auto config = QueryAs<IAMStreamConfig>(capture.Get());
  ASSERT_TRUE(config);
  int count = 0, size = 0;
  ASSERT_HRESULT_SUCCEEDED(config->GetNumberOfCapabilities(&count, &size));
  // The first MJPG format, at its fastest rate.
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
    const bool mjpg = qel::sim::SimFormatDescription(*mt).rfind(L"MJPG", 0) == 0;
    if (mjpg) EXPECT_HRESULT_SUCCEEDED(config->SetFormat(mt));
    qel::dshow::DeleteMediaType(mt);
    if (mjpg) break;
  }
  ASSERT_HRESULT_SUCCEEDED(frame.Show(0));
  HWND page = frame.PageWindow();
  EXPECT_EQ(ItemText(page, IDC_SIM_PAGE_OBJECT), L"Pin: Capture");
  EXPECT_EQ(ItemText(page, IDC_SIM_PAGE_FORMAT).rfind(L"MJPG ", 0), 0u) << ItemText(page, IDC_SIM_PAGE_FORMAT);
}

TEST_F(SimCameraPageTest, RefusesAnObjectThatIsNeitherFilterNorPin) {
  ComPtr<IUnknown> notAFilter;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IUnknown, notAFilter.PutVoid()));
  PageFrame frame;
  EXPECT_EQ(frame.Add(kSimCameraPageClsid, notAFilter.Get()), E_NOINTERFACE);
  EXPECT_EQ(frame.Count(), 0u);
}

}  // namespace
}  // namespace tandro::test
