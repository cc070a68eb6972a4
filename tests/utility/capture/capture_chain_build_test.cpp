// The capture's file chains and stream start on a preview graph of the simulated camera, through
// the capture graph builder stand-in: the AVI file filled once the dialog is closed, a video chain
// that cannot be built reported, a failed audio chain leaving video only, and the ASF profile as
// the adjustment sets it.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "builder_stand_in.h"
#include "capture_chain.h"
#include "capture_stream.h"
#include "com_ptr.h"
#include "devices.h"
#include "live_window.h"
#include "test_process.h"
#include "utility_world.h"

using qel::dshow::ComPtr;
using qel::utility::CaptureChainSources;

namespace {

// {C1F400A4-3F08-11D3-9F0B-006008039E37}
constexpr CLSID kClsidNullRenderer = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// Returns an empty pointer when the Null Renderer cannot be created; every caller hands the result
// straight to the graph or to a chain.
ComPtr<IBaseFilter> NullRenderer() {
  ComPtr<IBaseFilter> f;
  CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.PutVoid());
  return f;
}

LONGLONG FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Returns -1 while the file does not exist yet.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // High and low halves joined: nFileSizeHigh 1 and nFileSizeLow 0 give 4294967296.
  return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Counts only input pins that have a peer. If EnumPins fails, e stays null and the count is 0.
int ConnectedInputs(IBaseFilter* filter) {
  int n = 0;
  ComPtr<IEnumPins> e;
  filter->EnumPins(e.Put());
  ComPtr<IPin> pin;
  while (e && e->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION dir{};
    ComPtr<IPin> peer;
    pin->QueryDirection(&dir);
    if (dir == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(peer.Put()))) ++n;
  }
  return n;
}

IBaseFilter* FindByName(IGraphBuilder* graph, const wchar_t* name) {
  ComPtr<IBaseFilter> f;
  return SUCCEEDED(graph->FindFilterByName(name, f.Put())) ? f.Get() : nullptr;
}

// m_standIn is declared first, so it is built before the builder is created and destroyed after
// every other member.
class CaptureChainTest : public utility_test::UtilityTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_standIn.ok());
    m_camera = Plug(L"C4A1", L"chain0");
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                              m_builder.PutVoid()));
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IGraphBuilder, m_graph.PutVoid()));
    ASSERT_HRESULT_SUCCEEDED(m_builder->SetFiltergraph(m_graph.Get()));
    simhost::VideoDevice device;
    ASSERT_HRESULT_SUCCEEDED(
        simhost::OpenVideoDevice(m_camera->Id().friendlyName, &device, &m_video));
    ASSERT_HRESULT_SUCCEEDED(m_graph->AddFilter(m_video.Get(), L"Capture Filter"));
    // The preview chain first, as the preview graph has it.
    ComPtr<IBaseFilter> preview = NullRenderer();
    ASSERT_HRESULT_SUCCEEDED(m_graph->AddFilter(preview.Get(), L"IMAGERENDERER"));
    // Connects the camera to the Null Renderer on the preview category before any file chain
    // exists, so the file chains are built beside a running preview path.
    ASSERT_HRESULT_SUCCEEDED(m_builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video,
                                                     m_video.Get(), nullptr, preview.Get()));
    // audio and withAudio keep their defaults, so only the tests that set them ask for sound.
    m_sources.graph = m_graph.Get();
    m_sources.builder = m_builder.Get();
    m_sources.video = m_video.Get();
  }
  // The graph is stopped before the filters are released; the camera is unplugged only after the
  // graph, builder and filter are gone.
  void TearDown() override {
    ComPtr<IMediaControl> control;
    if (m_graph && SUCCEEDED(m_graph.As(&control))) control->Stop();
    m_video.Reset();
    m_graph.Reset();
    m_builder.Reset();
    m_camera.reset();
    UtilityTest::TearDown();
  }
  // The capture pin's current format, as the preview device keeps a copy of it.
  AM_MEDIA_TYPE* PinFormat() {
    ComPtr<IAMStreamConfig> config;
    AM_MEDIA_TYPE* mt = nullptr;
    // GetFormat allocates the type and its format block with the COM allocator. The caller frees
    // both with CoTaskMemFree, as each test does, and gets null when the interface is not found.
    if (SUCCEEDED(m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_video.Get(),
                                           IID_IAMStreamConfig, config.PutVoid())))
      config->GetFormat(&mt);
    return mt;
  }

  capture_test::BuilderStandIn m_standIn;
  TempFolder m_temp;
  std::unique_ptr<utility_test::SimCamera> m_camera;
  ComPtr<ICaptureGraphBuilder2> m_builder;
  ComPtr<IGraphBuilder> m_graph;
  ComPtr<IBaseFilter> m_video;
  CaptureChainSources m_sources;
};

TEST_F(CaptureChainTest, TheAviFileFillsOnceTheDialogIsClosed) {
  AM_MEDIA_TYPE* format = PinFormat();
  ASSERT_TRUE(format && format->pbFormat);
  // One frame's image size in bytes; the pin's format is read as a VIDEOINFOHEADER.
  const LONGLONG frame =
      reinterpret_cast<VIDEOINFOHEADER*>(format->pbFormat)->bmiHeader.biSizeImage;
  CoTaskMemFree(format->pbFormat);
  CoTaskMemFree(format);
  ASSERT_GT(frame, 0);
  const std::wstring file = m_temp.Path() + L"Capture00000.avi";
  ASSERT_EQ(qel::utility::BuildAviCaptureChain(m_sources, file), S_OK);
  ASSERT_NE(FindByName(m_graph.Get(), L"Mux"), nullptr);
  // -2 stays when no dialog came, and -1 means the file was not there yet. Both are below frame,
  // so neither counts as a written frame.
  LONGLONG sizeWhileShown = -2;
  std::thread user([&] {
    HWND dialog = WaitForDialogOf(GetCurrentProcessId(), 20000);
    if (!dialog) return;
    Sleep(800);  // frames would reach the file now if the stream were not held back
    sizeWhileShown = FileSize(file);
    // Posted, not sent, so this thread never waits on the dialog's thread. The key goes to the
    // dialog's OK control.
    PostMessageW(GetDlgItem(dialog, IDOK), WM_KEYDOWN, 'R', 1);
  });
  // Returns only once the dialog is closed, which is why the key comes from the second thread.
  const int started = qel::utility::StartCaptureStream(
      m_graph.Get(), m_builder.Get(),
      LoadLibraryW((ExecutableFolder() + L"QELUtility.dll").c_str()));
  // Joined before any ASSERT can return, since the lambda captures file and sizeWhileShown by
  // reference.
  user.join();
  ASSERT_EQ(started, 1);
  EXPECT_LT(sizeWhileShown, frame) << "frames reached the file before the dialog was closed";
  Sleep(2500);
  ComPtr<IMediaControl> control;
  ASSERT_HRESULT_SUCCEEDED(m_graph.As(&control));
  control->Stop();
  // The file must exceed five whole images: with a biSizeImage of 614400 that is more than 3072000
  // bytes.
  EXPECT_GT(FileSize(file), 5 * frame) << "fewer than five frames in the file";
  // The camera's pin has stream control, as a driver's has: the stream was held back while the
  // graph ran, then released, and the graph was never only paused.
  const std::string record = m_standIn.Record();
  EXPECT_NE(record.find("ControlStream={FB6C4281-0353-11D1-905F-0000C0CC16BA} null start=never "
                        "stop=now hr=0"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("ControlStream={FB6C4281-0353-11D1-905F-0000C0CC16BA} null start=now "
                        "stop=never hr=0"),
            std::string::npos)
      << record;
}

// A Null Renderer has only an input pin, so neither the AVI chain nor the ASF chain has a capture
// pin to start from.
TEST_F(CaptureChainTest, AVideoChainThatCannotBeBuiltIsReported) {
  // A filter without a capture pin in the video filter's place.
  ComPtr<IBaseFilter> noPin = NullRenderer();
  ASSERT_HRESULT_SUCCEEDED(m_graph->AddFilter(noPin.Get(), L"Not a camera"));
  m_sources.video = noPin.Get();
  EXPECT_TRUE(FAILED(qel::utility::BuildAviCaptureChain(m_sources, m_temp.Path() + L"a.avi")));
  EXPECT_TRUE(FAILED(
      qel::utility::BuildAsfCaptureChain(m_sources, m_temp.Path() + L"a.asf", 640, 480, nullptr)));
}

// The audio source has no output pin, so its chain cannot be built, yet the call must still return
// S_OK.
TEST_F(CaptureChainTest, AFailedAudioChainLeavesAVideoOnlyFile) {
  ComPtr<IBaseFilter> noAudio = NullRenderer();
  m_sources.audio = noAudio.Get();
  m_sources.withAudio = true;
  ASSERT_EQ(qel::utility::BuildAviCaptureChain(m_sources, m_temp.Path() + L"v.avi"), S_OK);
  IBaseFilter* mux = FindByName(m_graph.Get(), L"Mux");
  ASSERT_NE(mux, nullptr);
  // Only the video stream reaches the multiplexer.
  EXPECT_EQ(ConnectedInputs(mux), 1);
  // The audio filter stays in the graph under that name even though its chain failed.
  EXPECT_NE(FindByName(m_graph.Get(), L"Audio Filter"), nullptr);
}

TEST_F(CaptureChainTest, TheAsfProfileTakesThePreviewFormat) {
  AM_MEDIA_TYPE* preview = PinFormat();
  ASSERT_NE(preview, nullptr);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(preview->pbFormat);
  const LONG w = vih->bmiHeader.biWidth, h = vih->bmiHeader.biHeight;
  const DWORD image = vih->bmiHeader.biSizeImage;
  // Built from the pin's own format, with the source and target rectangles both covering the full
  // frame.
  const std::string size = "width=" + std::to_string(w) + " height=" + std::to_string(h) +
                           " sizeimage=" + std::to_string(image) +
                           " fixed=" + std::to_string(preview->bFixedSizeSamples ? 1 : 0) +
                           " samplesize=" + std::to_string(preview->lSampleSize) + " source=0,0," +
                           std::to_string(w) + "," + std::to_string(h) + " target=0,0," +
                           std::to_string(w) + "," + std::to_string(h);
  // Three bytes per pixel per second: 640x480 gives 921600, which is used as both the bitrate and
  // the header bitrate.
  const std::string rate = std::to_string(w * h * 3);
  ComPtr<IBaseFilter> noAudio = NullRenderer();
  m_sources.audio = noAudio.Get();
  m_sources.withAudio = true;
  ASSERT_EQ(qel::utility::BuildAsfCaptureChain(m_sources, m_temp.Path() + L"s.asf", w, h, preview),
            S_OK);
  const std::string record = m_standIn.Record();
  // With sound, the profile keeps two streams and the video stream sits at index 1 with number 2.
  EXPECT_NE(record.find("AsfProfile=streams=2"), std::string::npos) << record;
  EXPECT_NE(record.find("AsfStream=1 number=2 type=video bitrate=" + rate + " " + size +
                        " headerbitrate=" + rate),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("AsfIndexMode=1"), std::string::npos) << record;
  // Freed only after the record checks, since size and rate were built from this format.
  if (preview->pbFormat) CoTaskMemFree(preview->pbFormat);
  CoTaskMemFree(preview);
}

TEST_F(CaptureChainTest, WithoutSoundTheAsfProfileHasTheVideoStreamAlone) {
  AM_MEDIA_TYPE* preview = PinFormat();
  ASSERT_NE(preview, nullptr);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(preview->pbFormat);
  const LONG w = vih->bmiHeader.biWidth, h = vih->bmiHeader.biHeight;
  ASSERT_EQ(qel::utility::BuildAsfCaptureChain(m_sources, m_temp.Path() + L"n.asf", w, h, preview),
            S_OK);
  const std::string record = m_standIn.Record();
  EXPECT_NE(record.find("AsfProfile=streams=1"), std::string::npos) << record;
  // Without sound the video stream moves to index 0 but keeps number 2: the audio stream is
  // removed and nothing is renumbered.
  EXPECT_NE(record.find("AsfStream=0 number=2 type=video bitrate=" + std::to_string(w * h * 3) +
                        " width=" + std::to_string(w)),
            std::string::npos)
      << record;
  IBaseFilter* writer = FindByName(m_graph.Get(), L"WM ASF Writer");
  ASSERT_NE(writer, nullptr);
  // Only the video pin of the writer is connected.
  EXPECT_EQ(ConnectedInputs(writer), 1);
  if (preview->pbFormat) CoTaskMemFree(preview->pbFormat);
  CoTaskMemFree(preview);
}

TEST_F(CaptureChainTest, WithoutAPreviewFormatTheProfileIsLeftAsItWas) {
  ComPtr<IBaseFilter> writer;
  ASSERT_HRESULT_SUCCEEDED(
      m_builder->SetOutputFileName(&MEDIASUBTYPE_Asf, L"C:\\p.asf", writer.Put(), nullptr));
  ComPtr<qel::utility::IConfigAsfWriter> config;
  ASSERT_HRESULT_SUCCEEDED(
      writer->QueryInterface(__uuidof(qel::utility::IConfigAsfWriter), config.PutVoid()));
  ComPtr<IWMProfile> profile;
  ASSERT_HRESULT_SUCCEEDED(config->GetCurrentProfile(profile.Put()));
  // Zero-initialized, so pbFormat is null. The loop checks that both a null type and a type
  // without a format get E_FAIL.
  AM_MEDIA_TYPE noFormat{};
  for (const AM_MEDIA_TYPE* type :
       {static_cast<const AM_MEDIA_TYPE*>(nullptr), static_cast<const AM_MEDIA_TYPE*>(&noFormat)})
    EXPECT_EQ(qel::utility::AdjustAsfProfile(profile.Get(), 1000, true, type), E_FAIL);
}

// A writer's profile need not list its streams as the stand-in's does: with the video stream
// first and the numbers swapped, the adjustment still finds the video stream by its type, and
// without sound it removes the audio stream by its own number.
TEST_F(CaptureChainTest, TheAsfProfilesStreamsAreFoundByTheirType) {
  AM_MEDIA_TYPE* preview = PinFormat();
  ASSERT_NE(preview, nullptr);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(preview->pbFormat);
  const LONG width = vih->bmiHeader.biWidth;
  // Each pass makes a new writer, so it starts from the writer's own profile, with index 0 read as
  // audio and index 1 as video.
  for (bool withSound : {true, false}) {
    SCOPED_TRACE(withSound ? "with sound" : "without sound");
    ComPtr<IBaseFilter> writer;
    ASSERT_HRESULT_SUCCEEDED(
        m_builder->SetOutputFileName(&MEDIASUBTYPE_Asf, L"C:\\o.asf", writer.Put(), nullptr));
    ComPtr<qel::utility::IConfigAsfWriter> config;
    ASSERT_HRESULT_SUCCEEDED(
        writer->QueryInterface(__uuidof(qel::utility::IConfigAsfWriter), config.PutVoid()));
    ComPtr<IWMProfile> profile;
    ASSERT_HRESULT_SUCCEEDED(config->GetCurrentProfile(profile.Put()));
    ComPtr<IWMStreamConfig> audio, video;
    ASSERT_HRESULT_SUCCEEDED(profile->GetStream(0, audio.Put()));
    ASSERT_HRESULT_SUCCEEDED(profile->GetStream(1, video.Put()));
    // Both streams are out of the profile before either is renumbered, so the profile never holds
    // two streams with one number.
    ASSERT_HRESULT_SUCCEEDED(profile->RemoveStreamByNumber(1));
    ASSERT_HRESULT_SUCCEEDED(profile->RemoveStreamByNumber(2));
    ASSERT_HRESULT_SUCCEEDED(video->SetStreamNumber(1));
    ASSERT_HRESULT_SUCCEEDED(audio->SetStreamNumber(2));
    // Re-added with video first, so a lookup by position or by number would find the wrong stream.
    ASSERT_HRESULT_SUCCEEDED(profile->AddStream(video.Get()));
    ASSERT_HRESULT_SUCCEEDED(profile->AddStream(audio.Get()));

    // 4321 differs from w*h*3, so the check below sees that the given bitrate is the one applied.
    EXPECT_EQ(qel::utility::AdjustAsfProfile(profile.Get(), 4321, withSound, preview), S_OK);
    DWORD count = 0;
    ASSERT_HRESULT_SUCCEEDED(profile->GetStreamCount(&count));
    // Without sound only the video stream remains, which must then be at index 0.
    EXPECT_EQ(count, withSound ? 2u : 1u);
    ComPtr<IWMStreamConfig> first;
    ASSERT_HRESULT_SUCCEEDED(profile->GetStream(0, first.Put()));
    GUID type = GUID_NULL;
    DWORD bitrate = 0;
    first->GetStreamType(&type);
    first->GetBitrate(&bitrate);
    EXPECT_EQ(type, MEDIATYPE_Video);
    EXPECT_EQ(bitrate, 4321u);
    ComPtr<qel::utility::IWMVideoMediaProps> props;
    ASSERT_HRESULT_SUCCEEDED(
        first->QueryInterface(__uuidof(qel::utility::IWMVideoMediaProps), props.PutVoid()));
    DWORD bytes = 0;
    // The first call, with a null type, only reports the size. The buffer then holds the
    // WM_MEDIA_TYPE and the format block that pbFormat points into.
    ASSERT_HRESULT_SUCCEEDED(props->GetMediaType(nullptr, &bytes));
    std::vector<BYTE> buffer(bytes);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
    ASSERT_HRESULT_SUCCEEDED(props->GetMediaType(mt, &bytes));
    // The video stream's format now carries the preview's width.
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biWidth, width);
    // Without sound there is no second stream to check.
    if (!withSound) continue;
    ComPtr<IWMStreamConfig> second;
    ASSERT_HRESULT_SUCCEEDED(profile->GetStream(1, second.Put()));
    second->GetStreamType(&type);
    EXPECT_EQ(type, MEDIATYPE_Audio);
  }
  if (preview->pbFormat) CoTaskMemFree(preview->pbFormat);
  CoTaskMemFree(preview);
}

}  // namespace
