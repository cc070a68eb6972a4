// The filter object with no physical camera bound (no broker, so the block names no camera): its
// interfaces, state changes and the capture pin's answers.
#include <gtest/gtest.h>

#include <dshow.h>

#include <string>

#include "build_identity.h"
#include "custom_interfaces.h"
#include "module_state.h"
#include "snapshot_jpeg.h"
#include "tandro_filter.h"
#include "tandro_stream.h"
#include "video_device.h"

using namespace tandro;
using qel::dshow::ComPtr;

namespace {

// Each test gets a fresh filter object, made with no outer unknown and held only through `filter`.
// Tests that reset `filter` therefore end the object, together with the shared device or weak
// pointer it may own.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM is set up per test and torn down in TearDown only after the filter has been released, so
    // the object never outlives COM on this thread.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = S_OK;
    // The null outer unknown means the object is not aggregated. The query below takes the one
    // reference the test then holds; the weak-pointer test confirms that count is one.
    qel::dshow::UnknownBase* o = CTandro::CreateInstance(nullptr, &hr);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(o->NonDelegatingQueryInterface(IID_IBaseFilter, filter.PutVoid()), S_OK);
  }
  void TearDown() override {
    // The reset must come before CoUninitialize. Releasing the last reference can end the device,
    // and that has to happen while COM is still up.
    filter.Reset();
    CoUninitialize();
  }
  // Asks the filter for iid and returns an empty pointer when the interface is refused. Callers
  // can then test the result as a bool.
  template <typename T>
  ComPtr<T> As(REFIID iid) {
    ComPtr<T> p;
    filter->QueryInterface(iid, p.PutVoid());
    return p;
  }
  // Makes a new enumerator on each call and steps it n+1 times, keeping the last pin. It returns
  // empty as soon as Next fails, so Pin(1) being empty means the filter has exactly one pin.
  ComPtr<IPin> Pin(int n) {
    ComPtr<IEnumPins> e;
    filter->EnumPins(e.Put());
    ComPtr<IPin> p;
    for (int i = 0; i <= n; ++i)
      if (e->Next(1, p.Put(), nullptr) != S_OK) return {};
    return p;
  }
  ComPtr<IBaseFilter> filter;
};

TEST_F(FilterTest, AnswersItsInterfaces) {
  EXPECT_TRUE(As<IFilterEffects>(IID_IFilterEffects));
  EXPECT_TRUE(As<IDeviceName>(IID_IDeviceName));
  EXPECT_TRUE(As<ISnapshotControl>(IID_ISnapshotControl));
  EXPECT_TRUE(As<IAMVideoControl>(IID_IAMVideoControl));
  EXPECT_TRUE(As<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages));
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_Tandro);
}

TEST_F(FilterTest, EffectSettingsStartAsGivenAndReadBack) {
  auto fx = As<IFilterEffects>(IID_IFilterEffects);
  uint8_t r = 0, g = 0, b = 0;
  fx->GetRGBGain(&r, &g, &b);
  // Each gain starts at 64. The mirror flag starts at 0 and the resize type can be set freely;
  // each value reads back as written.
  EXPECT_EQ(r, 64);
  EXPECT_EQ(g, 64);
  EXPECT_EQ(b, 64);
  int32_t v = -1;
  fx->GetMirror(&v);
  EXPECT_EQ(v, 0);
  fx->SetMirror(1);
  fx->GetMirror(&v);
  EXPECT_EQ(v, 1);
  fx->SetRGBGain(1, 2, 3);
  fx->GetRGBGain(&r, &g, &b);
  // The sum 1+2+3 = 6 shows all three gains were stored, without checking which channel got which.
  EXPECT_EQ(r + g + b, 6);
  auto snap = As<ISnapshotControl>(IID_ISnapshotControl);
  snap->SetResizeType(4);
  snap->GetResizeType(&v);
  EXPECT_EQ(v, 4);
}

TEST_F(FilterTest, PagesOfTheFilterAndThePin) {
  auto pages = As<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  // The filter offers two pages in a fixed order, and the pin offers one. The caller owns each
  // returned array, hence CoTaskMemFree after each call.
  ASSERT_EQ(list.cElems, 2u);
  EXPECT_EQ(list.pElems[0], CLSID_ProcAmpPropertyPage);
  EXPECT_EQ(list.pElems[1], tandro::CLSID_CameraControlPropertyPage);
  CoTaskMemFree(list.pElems);
  ComPtr<ISpecifyPropertyPages> pinPages;
  ASSERT_EQ(Pin(0)->QueryInterface(IID_ISpecifyPropertyPages, pinPages.PutVoid()), S_OK);
  ASSERT_EQ(pinPages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_EQ(list.pElems[0], CLSID_PinPropertyPage);
  CoTaskMemFree(list.pElems);
}

TEST_F(FilterTest, VideoControlQueriesAreNotImplementedAndOtherModesStartNothing) {
  auto vc = As<IAMVideoControl>(IID_IAMVideoControl);
  long caps = 0;
  // Both queries are unimplemented. SetMode with flag 1 (flip horizontal) is accepted but must not
  // start the still trigger thread.
  EXPECT_EQ(vc->GetCaps(nullptr, &caps), E_NOTIMPL);
  EXPECT_EQ(vc->GetMode(nullptr, &caps), E_NOTIMPL);
  EXPECT_EQ(vc->SetMode(nullptr, 1), S_OK);
  // The cast goes through IBaseFilter so the compiler adjusts the pointer to the CTandro object. A
  // reinterpret_cast from the interface pointer could land on the wrong base.
  auto* f = static_cast<CTandro*>(static_cast<IBaseFilter*>(filter.Get()));
  EXPECT_EQ(f->StillTriggerRunning.load(), 0);
}

TEST_F(FilterTest, WithoutACameraOnlyTheCapturePinAndNoFormats) {
  ASSERT_TRUE(Pin(0));
  EXPECT_FALSE(Pin(1));
  PIN_INFO info{};
  // QueryPinInfo adds a reference to the owning filter, which is released below so the reference
  // count stays as the other tests expect.
  Pin(0)->QueryPinInfo(&info);
  EXPECT_STREQ(info.achName, L"Capture");
  if (info.pFilter) info.pFilter->Release();
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(Pin(0)->EnumMediaTypes(types.Put()), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  // The enumerator is created, but with no camera formats its first Next yields nothing.
  EXPECT_NE(types->Next(1, &mt, nullptr), S_OK);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(Pin(0)->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  int count = -1, size = 0;
  config->GetNumberOfCapabilities(&count, &size);
  EXPECT_EQ(count, 0);
  // With no capabilities the count is 0, yet the size is still that of one
  // VIDEO_STREAM_CONFIG_CAPS (128 bytes), so callers can size buffers before asking.
  EXPECT_EQ(size, 128);
  VIDEO_STREAM_CONFIG_CAPS caps{};
  // Index -1 is refused before the list is looked at. A null type, or a video type without a
  // format block, is refused the same way.
  EXPECT_EQ(config->GetStreamCaps(-1, &mt, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
  EXPECT_EQ(config->SetFormat(nullptr), E_INVALIDARG);
  AM_MEDIA_TYPE noFormat{};
  noFormat.majortype = MEDIATYPE_Video;
  EXPECT_EQ(config->SetFormat(&noFormat), E_INVALIDARG);
}

TEST_F(FilterTest, PinCategoryIsCapture) {
  ComPtr<IKsPropertySet> ks;
  ASSERT_EQ(Pin(0)->QueryInterface(IID_IKsPropertySet, ks.PutVoid()), S_OK);
  GUID category{};
  DWORD returned = 0;
  // Only a buffer of at least 16 bytes gets the category GUID, and 16 bytes are reported back. An
  // 8-byte buffer gives E_UNEXPECTED and a null buffer E_POINTER. An unknown set or property id is
  // reported as unsupported, and Set is not implemented at all.
  EXPECT_EQ(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category), &returned),
            S_OK);
  EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, &returned), E_UNEXPECTED);
  EXPECT_EQ(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(ks->Get(PIN_CATEGORY_STILL, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16, &returned),
            E_PROP_SET_UNSUPPORTED);
  EXPECT_EQ(ks->Get(AMPROPSETID_Pin, 7, nullptr, 0, &category, 16, &returned), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(ks->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16), E_NOTIMPL);
}

TEST_F(FilterTest, RunsUnconnectedThroughStateCyclesWithoutHanging) {
  FILTER_STATE s{};
  EXPECT_EQ(filter->GetState(0, nullptr), E_POINTER);
  // Three full cycles check that a stop leaves the filter able to pause and run again. While
  // paused, GetState answers VFW_S_CANT_CUE, the live-source answer that no frame is cued.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(filter->GetState(0, &s), VFW_S_CANT_CUE);
    EXPECT_EQ(s, State_Paused);
    EXPECT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(filter->GetState(0, &s), S_OK);
    EXPECT_EQ(s, State_Running);
    EXPECT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(filter->GetState(0, &s), S_OK);
    EXPECT_EQ(s, State_Stopped);
  }
}

TEST_F(FilterTest, WeakFilterPointerTakesNoReferenceAndTheModulesExitForgetsIt) {
  auto* f = static_cast<CTandro*>(static_cast<IBaseFilter*>(filter.Get()));
  // g_pFilter names the object without holding a reference. AddRef then Release gives 1, the
  // test's own reference, both before and after QELVideoDeviceDettach clears the pointer.
  EXPECT_EQ(g_pFilter, f);
  filter->AddRef();
  EXPECT_EQ(filter->Release(), 1u);  // only the test's own reference
  QELVideoDeviceDettach();           // the module's exit forgets it, releasing nothing
  EXPECT_EQ(g_pFilter, nullptr);
  filter->AddRef();
  EXPECT_EQ(filter->Release(), 1u);
}

TEST_F(FilterTest, TheDestructorClearsTheWeakPointerOnlyWhenItNamesThatObject) {
  HRESULT hr = S_OK;
  qel::dshow::UnknownBase* made = CTandro::CreateInstance(nullptr, &hr);
  ComPtr<IBaseFilter> second;
  made->NonDelegatingQueryInterface(IID_IBaseFilter, second.PutVoid());
  auto* recorded = static_cast<CTandro*>(static_cast<IBaseFilter*>(second.Get()));
  // g_pFilter always names the newest object. Ending an older object leaves it alone; only the
  // recorded object's destructor clears it.
  ASSERT_EQ(g_pFilter, recorded);
  filter.Reset();  // not the recorded object: the pointer stays
  EXPECT_EQ(g_pFilter, recorded);
  second.Reset();
  EXPECT_EQ(g_pFilter, nullptr);
}

TEST_F(FilterTest, TwoObjectsShareOneDeviceWhichGoesWithTheLast) {
  VideoDevice* device = g_pVD;
  ASSERT_NE(device, nullptr);
  HRESULT hr = S_OK;
  ComPtr<IBaseFilter> second;
  CTandro::CreateInstance(nullptr, &hr)->NonDelegatingQueryInterface(IID_IBaseFilter, second.PutVoid());
  // g_pVD is shared rather than made per object. It survives the end of the recorded second object
  // and goes only once the last object, `filter`, is released.
  EXPECT_EQ(g_pVD, device);
  EXPECT_EQ(second->Run(0), S_OK);
  EXPECT_EQ(filter->Run(0), S_OK);
  EXPECT_EQ(second->Stop(), S_OK);
  second.Reset();
  EXPECT_NE(g_pVD, nullptr);
  EXPECT_EQ(g_pFilter, nullptr);  // the second was the recorded one
  EXPECT_EQ(filter->Stop(), S_OK);
  filter.Reset();
  EXPECT_EQ(g_pVD, nullptr);
}

// Without a camera (and so without a still pin) a still trigger still starts the trigger
// thread and succeeds, through SetMode and StillSnapshot alike; the thread takes nothing and
// ends. Other modes start nothing.
TEST_F(FilterTest, AStillTriggerWithoutACameraSucceedsAndOtherModesDoNothing) {
  ComPtr<IAMVideoControl> control = As<IAMVideoControl>(IID_IAMVideoControl);
  ComPtr<ISnapshotControl> snapshot = As<ISnapshotControl>(IID_ISnapshotControl);
  ASSERT_TRUE(control && snapshot);
  auto* f = static_cast<CTandro*>(static_cast<IBaseFilter*>(filter.Get()));
  // Polls every 10 ms for up to 10 s and is true only once StillTriggerRunning is back at zero. A
  // thread that never ends therefore fails the test instead of hanging it. The DWORD subtraction
  // stays correct across a tick-count wrap.
  auto threadEnds = [f] {
    for (DWORD t0 = GetTickCount(); f->StillTriggerRunning != 0 && GetTickCount() - t0 < 10000;)
      Sleep(10);
    return f->StillTriggerRunning == 0;
  };
  // A trigger on the capture pin starts the thread even without a still pin, and StillSnapshot
  // does the same.
  EXPECT_EQ(control->SetMode(Pin(0).Get(), VideoControlFlag_Trigger), S_OK);
  EXPECT_TRUE(threadEnds());
  EXPECT_EQ(snapshot->StillSnapshot(), S_OK);
  EXPECT_TRUE(threadEnds());
  // Mode 0 and the flip flag start nothing, so the counter can be checked at once without waiting.
  EXPECT_EQ(control->SetMode(nullptr, 0), S_OK);
  EXPECT_EQ(control->SetMode(nullptr, VideoControlFlag_FlipHorizontal), S_OK);
  EXPECT_EQ(f->StillTriggerRunning, 0);
}

// The snapshot encoder needs GDI+: the device starts it (never the module's entry point) and
// shuts it down when it goes with the last object.
TEST_F(FilterTest, GdiplusRunsWhileTheDeviceLivesAndTheSnapshotSaveWorks) {
  EXPECT_NE(g_gdiplusToken, 0u);
  wchar_t folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  // The temporary folder plus the process id keeps parallel test runs from writing the same file.
  std::wstring prefix = std::wstring(folder) + L"gdiplus_check_" + std::to_wstring(GetCurrentProcessId()) + L".";
  // A 16*8*3 = 384 byte buffer of uniform 0x80 bytes.
  std::vector<uint8_t> picture(16 * 8 * 3, 0x80);
  wchar_t name[MAX_PATH] = {};
  EXPECT_EQ(SaveJpegSnapshot(prefix.c_str(), 16, name, MAX_PATH, picture.data(), 8, 0, 0), kSnapshotSaved);
  // The call writes the saved file's name into `name`, and the test deletes that file so it leaves
  // nothing behind.
  DeleteFileW(name);
  // Releasing the only object ends the shared device, and with it GDI+, whose token drops back to
  // 0.
  filter.Reset();
  EXPECT_EQ(g_pVD, nullptr);
  EXPECT_EQ(g_gdiplusToken, 0u);
}

}  // namespace
