// Each of the six pages shown in the frame, sized from its GetPageInfo as a frame sizes it, and
// written to a PNG file under out/pages of the build folder, for a person to look at; the test
// checks that every control lies inside the page and that the picture shows the page's lowest
// control (its pixels are not the page's background).
#include <windows.h>

#include <gdiplus.h>

#include "control_pages.h"
#include "page_frame.h"
#include "page_library_path.h"
#include "pin_page.h"
#include "register_camera.h"
#include "settings_pages.h"
#include "window_png.h"

#include <string>
#include <vector>

namespace tandro::test {

using qel::pageframe::PageFrame;
using qel::pageframe::PumpMessages;
namespace {

// The screenshot environment: controls bound to the camera, a store nobody checks, Save and
// SetCaptureInterval ignored, and the library at its normal path.
class ShotEnvironment final : public PageEnvironment {
 public:
  DeviceControls* Controls() override { return controls; }
  StoredControlValues& Stored() override { return stored; }
  void Save(ControlGroup) override {}
  std::wstring LibraryPath() override { return PropertyPageLibraryPath(); }
  void SetCaptureInterval(size_t, int64_t) override {}
  DeviceControls* controls = nullptr;
  StoredControlValues stored;
};

// The camera filter's stand-ins for the pages that need the virtual camera's own interfaces.
class ShotFilter final : public IFilterEffects, public IDeviceName, public ISnapshotControl,
                         public IPinSettings, public IAMStreamConfig {
 public:
  // Hands out this object cast to the asked interface, for IUnknown and each of the five
  // interfaces. It takes no reference, because the fixture owns the object.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFilterEffects)
      *ppv = static_cast<IFilterEffects*>(this);
    else if (riid == IID_IDeviceName)
      *ppv = static_cast<IDeviceName*>(this);
    else if (riid == IID_ISnapshotControl)
      *ppv = static_cast<ISnapshotControl*>(this);
    else if (riid == IID_IPinSettings)
      *ppv = static_cast<IPinSettings*>(this);
    else if (riid == IID_IAMStreamConfig)
      *ppv = static_cast<IAMStreamConfig*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;  // owned by the test
  }
  // Fixed counts, so callers can never free the object. The fixture's filter member outlives every
  // frame made in the test, which keeps this sound.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP ShowDevicePropertyPage(HWND) override { return S_OK; }
  STDMETHODIMP GetDeviceName(std::wstring* name) override {
    *name = L"Varo Sim Camera";
    return S_OK;
  }
  STDMETHODIMP SetMirror(int32_t) override { return S_OK; }
  STDMETHODIMP SetFlip(int32_t) override { return S_OK; }
  // Getter values that fill each page with something visible: mirror checked, flip clear, white
  // balance on, gains 128, 160 and 200, resize type 0.
  STDMETHODIMP GetMirror(int32_t* v) override { *v = 1; return S_OK; }
  STDMETHODIMP GetFlip(int32_t* v) override { *v = 0; return S_OK; }
  STDMETHODIMP SetRGBGain(uint8_t, uint8_t, uint8_t) override { return S_OK; }
  STDMETHODIMP GetRGBGain(uint8_t* r, uint8_t* g, uint8_t* b) override {
    *r = 128;
    *g = 160;
    *b = 200;
    return S_OK;
  }
  STDMETHODIMP SetWhiteBalanceEnable(int32_t) override { return S_OK; }
  STDMETHODIMP GetWhiteBalanceEnable(int32_t* v) override { *v = 1; return S_OK; }
  STDMETHODIMP RequestSnapshot() override { return S_OK; }
  STDMETHODIMP OpenSnapshotFolder() override { return S_OK; }
  STDMETHODIMP MaxSnapshot() override { return S_OK; }
  STDMETHODIMP StillSnapshot() override { return S_OK; }
  STDMETHODIMP SetResizeType(int32_t) override { return S_OK; }
  STDMETHODIMP GetResizeType(int32_t* v) override { *v = 0; return S_OK; }
  STDMETHODIMP GetFormatList(std::vector<FormatRecord>* list) override {
    // Two placeholder records first, then three real formats. This is the same shape as the list
    // FakePin gives in the pin page test.
    list->assign(2, PlaceholderRecord());
    for (auto [name, w, h] : {std::tuple{L"YUY2", 640, 480}, std::tuple{L"MJPG", 1280, 720},
                              std::tuple{L"MJPG", 640, 480}}) {
      FormatRecord r{};
      // Copies at most seven characters. The value-initialized record keeps the rest zero, so the
      // four-letter names stay terminated.
      wcsncpy(r.name, name, 7);
      r.width = w;
      r.height = h;
      // Frame intervals in the units DirectShow uses. The pin page test shows its 333333 as
      // 30.000.
      r.caps.MinFrameInterval = 333333;
      r.caps.MaxFrameInterval = 666666;
      list->push_back(r);
    }
    return S_OK;
  }
  STDMETHODIMP GetCurrentSize(int32_t*, int32_t*) override { return S_OK; }
  STDMETHODIMP SelectFormat(int32_t) override { return S_OK; }
  STDMETHODIMP GetRgb32Flag(int32_t*) override { return S_OK; }
  STDMETHODIMP GetFormatCount(int32_t*) override { return S_OK; }
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE**) override { return E_NOTIMPL; }
  STDMETHODIMP GetNumberOfCapabilities(int*, int*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }
};

class PageScreenshots : public RegisterCamera {
 protected:
  // GDI+ is started before any picture is written. It is shut down in TearDown after the
  // environment is cleared.
  void SetUp() override {
    RegisterCamera::SetUp();
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr));
    controls.Bind(camera.Get());
    env.controls = &controls;
    SetPageEnvironment(&env);
  }
  void TearDown() override {
    SetPageEnvironment(nullptr);
    Gdiplus::GdiplusShutdown(gdiplus_);
  }
  DeviceControls controls;
  ShotEnvironment env;
  ShotFilter filter;
  ULONG_PTR gdiplus_ = 0;
};

TEST_F(PageScreenshots, EveryPageIsWrittenToAPicture) {
  // Folder given by the build. Its parent is created first because CreateDirectoryW makes only one
  // level, and both calls just fail when the folder already exists.
  const std::wstring folder = QEL_PAGES_OUT;
  CreateDirectoryW((folder.substr(0, folder.rfind(L'/'))).c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  const struct {
    const wchar_t* name;
    qel::dshow::CreateInstanceFn create;
  } pages[] = {{L"video_proc_amp", &CProcAmpPropertyPage::CreateInstance},
               {L"camera_control", &CCameraControlPropertyPage::CreateInstance},
               {L"stream_format", &CPinPropertyPage::CreateInstance},
               {L"filter_settings", &CFilterPropertyPage::CreateInstance},
               {L"effect_settings", &CEffectPropertyPage::CreateInstance},
               {L"snapshot_settings", &CSnapshotPropertyPage::CreateInstance}};
  // Each page gets a frame of its own, so each picture holds that page alone and the frame is
  // closed before the next one.
  for (const auto& page : pages) {
    PageFrame frame;
    // Every page gets the same fake filter as its object, even the stream format page, since
    // ShotFilter also gives the pin interfaces.
    ASSERT_EQ(S_OK, frame.Add(page.create, static_cast<IFilterEffects*>(&filter)));
    ASSERT_HRESULT_SUCCEEDED(frame.Show(0));
    HWND window = frame.PageWindow();
    ASSERT_NE(nullptr, window);
    // The frame window and all its children are made to erase and repaint at once. Pumping then
    // finishes any painting queued meanwhile, before the capture.
    RedrawWindow(GetParent(window), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpMessages();
    // An empty list means no control of the page sticks out of the shown page area.
    EXPECT_EQ(frame.ControlsOutsideShownPage(), std::vector<std::wstring>()) << page.name;
    const std::wstring path = folder + L"/" + page.name + L".png";
    // An old picture is removed first, so a failed save cannot leave last run's file for InkPixels
    // to read.
    DeleteFileW(path.c_str());
    EXPECT_TRUE(SavePng(GetParent(window), path)) << page.name;
    RECT lowest = {};
    ASSERT_TRUE(qel::pageframe::LowestDrawingControl(window, &lowest)) << page.name;
    RECT at;
    GetWindowRect(GetParent(window), &at);
    // The lowest control's screen rectangle is shifted by the frame window's top-left corner into
    // the picture's coordinates, since the PNG is of that window.
    OffsetRect(&lowest, -at.left, -at.top);
    // More than 20 pixels in that rectangle differ from the button face colour, so the lowest
    // control really appears in the picture.
    EXPECT_GT(InkPixels(path, lowest, GetSysColor(COLOR_BTNFACE)), 20) << page.name;
    frame.Close();
  }
}

}  // namespace
}  // namespace tandro::test
