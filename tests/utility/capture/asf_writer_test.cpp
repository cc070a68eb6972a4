// The ASF writer stand-in that SetOutputFileName builds in place of Windows's WM ASF Writer: its
// starting profile, a profile configured through IConfigAsfWriter (recorded as set, pins made per
// stream), and the simulated camera's capture stream taken by its video pin.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <vector>

#include "asf_interfaces.h"
#include "builder_stand_in.h"
#include "com_ptr.h"
#include "devices.h"
#include "utility_world.h"

using qel::dshow::ComPtr;
using qel::utility::IConfigAsfWriter;
using qel::utility::IWMVideoMediaProps;

namespace {

class AsfWriterTest : public utility_test::UtilityTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_standIn.ok());
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                              m_builder.PutVoid()));
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IGraphBuilder, m_graph.PutVoid()));
    ASSERT_HRESULT_SUCCEEDED(m_builder->SetFiltergraph(m_graph.Get()));
    ComPtr<IFileSinkFilter> sink;
    ASSERT_HRESULT_SUCCEEDED(m_builder->SetOutputFileName(&MEDIASUBTYPE_Asf, L"C:\\x\\c.asf",
                                                          m_writer.Put(), sink.Put()));
    ASSERT_TRUE(m_writer && sink);
    LPOLESTR file = nullptr;
    ASSERT_HRESULT_SUCCEEDED(sink->GetCurFile(&file, nullptr));
    EXPECT_STREQ(file, L"C:\\x\\c.asf");
    // GetCurFile hands back a string that the caller owns, so it is freed with CoTaskMemFree.
    CoTaskMemFree(file);
    ASSERT_HRESULT_SUCCEEDED(
        m_writer->QueryInterface(__uuidof(IConfigAsfWriter), m_config.PutVoid()));
  }
  void TearDown() override {
    // The COM pointers are released in the reverse of their making, before the base class's
    // teardown runs.
    m_config.Reset();
    m_writer.Reset();
    m_graph.Reset();
    m_builder.Reset();
    UtilityTest::TearDown();
  }
  // Pin names are returned in enumeration order. If EnumPins yields no enumerator, the list is
  // empty.
  std::vector<std::wstring> PinNames() {
    std::vector<std::wstring> names;
    ComPtr<IEnumPins> e;
    m_writer->EnumPins(e.Put());
    ComPtr<IPin> pin;
    while (e && e->Next(1, pin.Put(), nullptr) == S_OK) {
      PIN_INFO info{};
      pin->QueryPinInfo(&info);
      // QueryPinInfo adds a reference to the owning filter, which must be released here.
      if (info.pFilter) info.pFilter->Release();
      names.emplace_back(info.achName);
    }
    return names;
  }
  std::string Record() { return m_standIn.Record(); }

  capture_test::BuilderStandIn m_standIn;
  ComPtr<ICaptureGraphBuilder2> m_builder;
  ComPtr<IGraphBuilder> m_graph;
  ComPtr<IBaseFilter> m_writer;
  ComPtr<IConfigAsfWriter> m_config;
};

// The video stream of a profile made 640x480 the way the capture's profile adjustment does it.
void MakeVideo640(IWMProfile* profile, DWORD index, DWORD bitrate) {
  ComPtr<IWMStreamConfig> stream;
  ASSERT_HRESULT_SUCCEEDED(profile->GetStream(index, stream.Put()));
  ASSERT_HRESULT_SUCCEEDED(stream->SetBitrate(bitrate));
  ComPtr<IWMVideoMediaProps> props;
  ASSERT_HRESULT_SUCCEEDED(stream->QueryInterface(__uuidof(IWMVideoMediaProps), props.PutVoid()));
  DWORD bytes = 0;
  ASSERT_HRESULT_SUCCEEDED(props->GetMediaType(nullptr, &bytes));
  std::vector<BYTE> buffer(bytes);
  auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
  ASSERT_HRESULT_SUCCEEDED(props->GetMediaType(mt, &bytes));
  ASSERT_EQ(mt->formattype, FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  vih->bmiHeader.biWidth = 640;
  vih->bmiHeader.biHeight = 480;
  vih->bmiHeader.biSizeImage = 614400;
  vih->rcSource = vih->rcTarget = RECT{0, 0, 640, 480};
  vih->dwBitRate = bitrate;
  mt->bFixedSizeSamples = TRUE;
  mt->lSampleSize = 614400;
  ASSERT_HRESULT_SUCCEEDED(props->SetMediaType(mt));
  ASSERT_HRESULT_SUCCEEDED(profile->ReconfigStream(stream.Get()));
}

// The starting profile holds audio as stream 1 at index 0 and video as stream 2 at index 1, and
// the writer has one input pin for each.
TEST_F(AsfWriterTest, StartsWithAnAudioAndAVideoStream) {
  ComPtr<IWMProfile> profile;
  ASSERT_HRESULT_SUCCEEDED(m_config->GetCurrentProfile(profile.Put()));
  DWORD count = 0;
  profile->GetStreamCount(&count);
  ASSERT_EQ(count, 2u);
  const struct {
    DWORD index;
    WORD number;
    GUID type;
  } streams[] = {{0, 1, MEDIATYPE_Audio}, {1, 2, MEDIATYPE_Video}};
  for (const auto& s : streams) {
    ComPtr<IWMStreamConfig> stream;
    ASSERT_HRESULT_SUCCEEDED(profile->GetStream(s.index, stream.Put()));
    WORD number = 0;
    GUID type{};
    stream->GetStreamNumber(&number);
    stream->GetStreamType(&type);
    EXPECT_EQ(number, s.number);
    EXPECT_EQ(type, s.type);
  }
  EXPECT_EQ(PinNames(), (std::vector<std::wstring>{L"Audio Input 01", L"Video Input 01"}));
}

TEST_F(AsfWriterTest, RecordsTheConfiguredProfileAndMakesItsPins) {
  const struct {
    bool withSound;
    const char* stream;
    std::vector<std::wstring> pins;
  } cases[] = {
      {true,
       "AsfStream=1 number=2 type=video bitrate=921600 width=640 height=480 "
       "sizeimage=614400 fixed=1 samplesize=614400 source=0,0,640,480 "
       "target=0,0,640,480 headerbitrate=921600",
       {L"Audio Input 01", L"Video Input 01"}},
      {false,
       "AsfStream=0 number=2 type=video bitrate=921600 width=640 height=480 "
       "sizeimage=614400 fixed=1 samplesize=614400 source=0,0,640,480 "
       "target=0,0,640,480 headerbitrate=921600",
       {L"Video Input 01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.withSound);
    // The record is cleared for each case, so that the searches see only this case's
    // configuration.
    m_standIn.ClearRecord();
    ComPtr<IWMProfile> profile;
    ASSERT_HRESULT_SUCCEEDED(m_config->GetCurrentProfile(profile.Put()));
    if (!c.withSound) {
      // Removing stream number 1 (the audio) leaves the video stream at index 0, which is why
      // MakeVideo640 is given index 0 in that case.
      ASSERT_HRESULT_SUCCEEDED(profile->RemoveStreamByNumber(1));
    }
    // The bitrate is 640 * 480 * 3 = 921600, which is the value the record must show for bitrate
    // and headerbitrate.
    MakeVideo640(profile.Get(), c.withSound ? 1 : 0, 640 * 480 * 3);
    ASSERT_HRESULT_SUCCEEDED(m_config->ConfigureFilterUsingProfile(profile.Get()));
    ASSERT_HRESULT_SUCCEEDED(m_config->SetIndexMode(TRUE));
    const std::string record = Record();
    EXPECT_NE(record.find(std::string("AsfProfile=streams=") + (c.withSound ? "2" : "1")),
              std::string::npos)
        << record;
    EXPECT_NE(record.find(c.stream), std::string::npos) << record;
    EXPECT_NE(record.find("AsfIndexMode=1"), std::string::npos) << record;
    // After configuring, the writer's pins must follow the profile's streams, so the video-only
    // profile leaves just the video pin.
    EXPECT_EQ(PinNames(), c.pins);
  }
}

TEST_F(AsfWriterTest, TakesTheCameraCaptureStreamOnItsVideoPin) {
  auto camera = Plug(L"A51A", L"asf0");
  ASSERT_TRUE(camera->Plugged());
  simhost::VideoDevice device;
  ComPtr<IBaseFilter> source;
  ASSERT_HRESULT_SUCCEEDED(simhost::OpenVideoDevice(camera->Id().friendlyName, &device, &source));
  ASSERT_HRESULT_SUCCEEDED(m_graph->AddFilter(source.Get(), L"Capture Filter"));
  ComPtr<IWMProfile> profile;
  ASSERT_HRESULT_SUCCEEDED(m_config->GetCurrentProfile(profile.Put()));
  // The audio stream is removed so that only the video pin is there for RenderStream to connect
  // to.
  ASSERT_HRESULT_SUCCEEDED(profile->RemoveStreamByNumber(1));
  ASSERT_HRESULT_SUCCEEDED(m_config->ConfigureFilterUsingProfile(profile.Get()));
  ASSERT_HRESULT_SUCCEEDED(m_builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                                   source.Get(), nullptr, m_writer.Get()));
  // The record is cleared after the graph is built, so that only what happens while the graph runs
  // is searched.
  m_standIn.ClearRecord();
  ComPtr<IMediaControl> control;
  ASSERT_HRESULT_SUCCEEDED(m_graph.As(&control));
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  Sleep(1500);
  control->Stop();
  const std::string record = Record();
  const size_t at = record.find("AsfSamples=Video Input 01 ");
  ASSERT_NE(at, std::string::npos) << record;
  // The number after the AsfSamples key is the video pin's sample count. At least six samples in
  // about 1.5 seconds of running shows that the capture stream reached the writer.
  EXPECT_GT(atoi(record.c_str() + at + strlen("AsfSamples=Video Input 01 ")), 5) << record;
}

}  // namespace
