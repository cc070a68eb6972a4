// Formats chosen through the capture pin's IAMStreamConfig on the virtual camera, under the broker
// with the simulated camera: a type whose image size is stale or zero, a change while connected
// that the peer refuses, and a graph that completes the reconnection after ReconnectEx returned,
// as Windows' graph may.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <thread>

#include "com_unknown.h"
#include "debug_output_reader.h"
#include "e2e_fixture.h"
#include "media_type.h"
#include "renderer.h"
#include "vcam_graph.h"

using namespace vcam_e2e;

namespace {

constexpr DWORD kFramesWithinMs = 15000;
constexpr long kQvgaYuy2 = 320 * 240 * 2;

// A renderer that takes 640x480 YUY2 only and counts what it gets.
class PickyRenderer final : public qel::dshow::RendererBase {
 public:
  explicit PickyRenderer(HRESULT* hr) : RendererBase(GUID_NULL, L"Picky", nullptr, hr) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
    const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(*mt);
    return v && mt->subtype == MEDIASUBTYPE_YUY2 && v->bmiHeader.biWidth == 640 &&
                   v->bmiHeader.biHeight == 480
               ? S_OK
               : S_FALSE;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    if (sample->GetActualDataLength() == 640 * 480 * 2) ++frames;
    return S_OK;
  }
  std::atomic<long> frames{0};
};

// Windows' graph as far as a reconnection goes: ReconnectEx and Reconnect return at once and the
// reconnection happens later, on a thread of the graph's; everything else goes to the real graph.
class LaterReconnectGraph final : public qel::dshow::ScopedComObject<IFilterGraph2> {
 public:
  explicit LaterReconnectGraph(IGraphBuilder* real) {
    real->QueryInterface(IID_IFilterGraph2, real_.PutVoid());
  }
  ~LaterReconnectGraph() override {
    if (later_.joinable()) later_.join();
  }
  // Waits until the late reconnection ran; its result.
  HRESULT WaitReconnected() {
    if (later_.joinable()) later_.join();
    return result_;
  }
  bool Asked() const { return asked_; }

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* f, LPCWSTR n) override { return real_->AddFilter(f, n); }
  STDMETHODIMP RemoveFilter(IBaseFilter* f) override { return real_->RemoveFilter(f); }
  STDMETHODIMP EnumFilters(IEnumFilters** e) override { return real_->EnumFilters(e); }
  STDMETHODIMP FindFilterByName(LPCWSTR n, IBaseFilter** f) override {
    return real_->FindFilterByName(n, f);
  }
  STDMETHODIMP ConnectDirect(IPin* o, IPin* i, const AM_MEDIA_TYPE* mt) override {
    return real_->ConnectDirect(o, i, mt);
  }
  STDMETHODIMP Reconnect(IPin* pin) override { return ReconnectEx(pin, nullptr); }
  STDMETHODIMP Disconnect(IPin* pin) override { return real_->Disconnect(pin); }
  STDMETHODIMP SetDefaultSyncSource() override { return real_->SetDefaultSyncSource(); }
  // IGraphBuilder
  STDMETHODIMP Connect(IPin* o, IPin* i) override { return real_->Connect(o, i); }
  STDMETHODIMP Render(IPin* o) override { return real_->Render(o); }
  STDMETHODIMP RenderFile(LPCWSTR f, LPCWSTR p) override { return real_->RenderFile(f, p); }
  STDMETHODIMP AddSourceFilter(LPCWSTR f, LPCWSTR n, IBaseFilter** b) override {
    return real_->AddSourceFilter(f, n, b);
  }
  STDMETHODIMP SetLogFile(DWORD_PTR h) override { return real_->SetLogFile(h); }
  STDMETHODIMP Abort() override { return real_->Abort(); }
  STDMETHODIMP ShouldOperationContinue() override { return real_->ShouldOperationContinue(); }
  // IFilterGraph2
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker* m, IBindCtx* c, LPCWSTR n,
                                         IBaseFilter** f) override {
    return real_->AddSourceFilterForMoniker(m, c, n, f);
  }
  STDMETHODIMP ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) override {
    if (later_.joinable()) return E_UNEXPECTED;
    asked_ = true;
    ComPtr<IPin> held(pin);
    qel::dshow::MediaType type;
    if (mt) type = *mt;
    later_ = std::thread([this, held, type] {
      Sleep(300);
      result_ = real_->ReconnectEx(held.Get(), type.Valid() ? type.Get() : nullptr);
    });
    return S_OK;
  }
  STDMETHODIMP RenderEx(IPin* o, DWORD f, DWORD* c) override { return real_->RenderEx(o, f, c); }

 protected:
  IUnknown* QueryMore(REFIID riid) override {
    if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
      return static_cast<IFilterGraph2*>(this);
    // The event sink and the rest are the real graph's.
    IUnknown* other = nullptr;
    if (FAILED(real_->QueryInterface(riid, reinterpret_cast<void**>(&other)))) return nullptr;
    other->Release();  // the graph outlives this stand-in; the caller's reference is added back
    return other;
  }

 private:
  ComPtr<IFilterGraph2> real_;
  std::thread later_;
  std::atomic<bool> asked_{false};
  HRESULT result_ = E_PENDING;
};

struct PinFormat {
  LONG width = 0, height = 0;
  DWORD imageSize = 0;
};

PinFormat FormatOf(IPin* pin) {
  PinFormat f;
  ComPtr<IAMStreamConfig> config;
  AM_MEDIA_TYPE* mt = nullptr;
  if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid())) ||
      FAILED(config->GetFormat(&mt)))
    return f;
  if (const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(*mt))
    f = PinFormat{v->bmiHeader.biWidth, v->bmiHeader.biHeight, v->bmiHeader.biSizeImage};
  qel::dshow::DeleteMediaType(mt);
  return f;
}

PinFormat ConnectedFormatOf(IPin* pin) {
  PinFormat f;
  AM_MEDIA_TYPE mt = {};
  if (pin->ConnectionMediaType(&mt) != S_OK) return f;
  if (const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(mt))
    f = PinFormat{v->bmiHeader.biWidth, v->bmiHeader.biHeight, v->bmiHeader.biSizeImage};
  qel::dshow::FreeMediaType(mt);
  return f;
}

// The pin's current type with another size and the given image size, as an application that
// reuses a type makes it.
HRESULT SetSizeKeepingImageSize(IPin* pin, LONG width, LONG height, DWORD imageSize) {
  ComPtr<IAMStreamConfig> config;
  AM_MEDIA_TYPE* mt = nullptr;
  HRESULT hr = pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
  if (SUCCEEDED(hr)) hr = config->GetFormat(&mt);
  if (FAILED(hr)) return hr;
  auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  v->bmiHeader.biWidth = width;
  v->bmiHeader.biHeight = height;
  v->bmiHeader.biSizeImage = imageSize;
  mt->lSampleSize = imageSize;
  hr = config->SetFormat(mt);
  qel::dshow::DeleteMediaType(mt);
  return hr;
}

class FormatChange : public BrokerE2e {
 protected:
  void SetUp() override {
    BrokerE2e::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(graph.Create(), S_OK);
    ASSERT_EQ(graph.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2), S_OK);
  }
  void TearDown() override {
    graph.Destroy();
    SimCamCtl(L"fault format off");
    BrokerE2e::TearDown();
  }
  CameraGraph graph;
  FrameLog log;
};

// An application reuses a 640x480 type for 320x240 and leaves the image size stale or zero: the
// pin takes the format's own size, so the frames come.
class StaleImageSize : public FormatChange, public ::testing::WithParamInterface<DWORD> {};

TEST_P(StaleImageSize, IsNormalisedAndFramesArrive) {
  ASSERT_EQ(SetSizeKeepingImageSize(graph.CapturePin().Get(), 320, 240, GetParam()), S_OK);
  EXPECT_EQ(FormatOf(graph.CapturePin().Get()).imageSize, static_cast<DWORD>(kQvgaYuy2));
  ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(log.WaitForCount(10, kFramesWithinMs)) << "a type accepted and then starved";
  ASSERT_EQ(graph.Stop(), S_OK);
  for (const FrameRecord& f : log.Frames()) ASSERT_EQ(f.length, kQvgaYuy2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StaleImageSize, ::testing::Values(640u * 480u * 2u, 0u, 1u));

// A type whose subtype disagrees with its compression could never stream (the camera runs the
// compression's format, and every frame would fail the pin's check): SetFormat refuses it, and
// the pin keeps its type and streams at it.
struct Mismatch {
  DWORD compressionOf;  // the capability whose header is taken
  GUID subtype;         // the subtype put in its place
};

class SubtypeMismatch : public FormatChange, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(SubtypeMismatch, IsRefusedAndThePinStreamsAtItsType) {
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(graph.CapturePin()->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  HRESULT set = E_PENDING;
  for (int i = 0; i < count && set == E_PENDING; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    if (config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)) != S_OK || !mt) continue;
    const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(*mt);
    if (v && v->bmiHeader.biCompression == GetParam().compressionOf &&
        v->bmiHeader.biWidth == 640) {
      mt->subtype = GetParam().subtype;
      set = config->SetFormat(mt);
    }
    qel::dshow::DeleteMediaType(mt);
  }
  EXPECT_EQ(set, VFW_E_INVALIDMEDIATYPE);
  AM_MEDIA_TYPE* now = nullptr;
  ASSERT_EQ(config->GetFormat(&now), S_OK);
  EXPECT_EQ(now->subtype, MEDIASUBTYPE_YUY2) << "the refused type was taken";
  qel::dshow::DeleteMediaType(now);
  ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(log.WaitForCount(10, kFramesWithinMs)) << "a type accepted and then starved";
  ASSERT_EQ(graph.Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Types, SubtypeMismatch,
    ::testing::Values(Mismatch{qel::dshow::MakeFourcc('M', 'J', 'P', 'G'), MEDIASUBTYPE_YUY2},
                      Mismatch{qel::dshow::MakeFourcc('Y', 'U', 'Y', '2'), MEDIASUBTYPE_MJPG}));

TEST_F(FormatChange, AChangeThePeerRefusesLeavesTheConnectionAndTheTypeAsTheyWere) {
  HRESULT hr = S_OK;
  auto* picky = new PickyRenderer(&hr);
  ComPtr<IBaseFilter> renderer(static_cast<IBaseFilter*>(picky));
  ASSERT_EQ(graph.Graph()->AddFilter(renderer.Get(), L"Picky"), S_OK);
  ComPtr<IPin> input = FindPin(renderer.Get(), L"In");
  ASSERT_EQ(graph.Graph()->ConnectDirect(graph.CapturePin().Get(), input.Get(), nullptr), S_OK);

  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(graph.CapturePin()->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  EXPECT_EQ(SetSizeKeepingImageSize(graph.CapturePin().Get(), 320, 240, kQvgaYuy2),
            VFW_E_TYPE_NOT_ACCEPTED);
  PinFormat type = FormatOf(graph.CapturePin().Get()),
            connected = ConnectedFormatOf(graph.CapturePin().Get());
  EXPECT_EQ(type.width, 640);
  EXPECT_EQ(connected.width, 640) << "the pin lost or changed its connection";
  ASSERT_EQ(graph.Run(), S_OK);
  for (DWORD waited = 0; picky->frames < 10 && waited < kFramesWithinMs; waited += 50) Sleep(50);
  EXPECT_GE(picky->frames, 10) << "the connection that stayed brings no frames";
  ASSERT_EQ(graph.Stop(), S_OK);
  graph.Graph()->RemoveFilter(renderer.Get());
}

// The graph reconnects after ReconnectEx returned: until then the pin's type is the one it is
// connected with; afterwards the new one, and the frames are of it.
TEST_F(FormatChange, AReconnectionThatCompletesLaterChangesThePinsTypeOnlyWhenItConnects) {
  ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
  LaterReconnectGraph later(graph.Graph());
  ASSERT_EQ(graph.Camera()->JoinFilterGraph(&later, L"Virtual camera"), S_OK);
  ASSERT_EQ(SetSizeKeepingImageSize(graph.CapturePin().Get(), 320, 240, kQvgaYuy2), S_OK);
  EXPECT_TRUE(later.Asked()) << "the pin did not ask the graph to reconnect";
  PinFormat type = FormatOf(graph.CapturePin().Get()),
            connected = ConnectedFormatOf(graph.CapturePin().Get());
  EXPECT_EQ(type.width, 640) << "the pin took the new type before it was connected with it";
  EXPECT_EQ(connected.width, 640);

  ASSERT_EQ(later.WaitReconnected(), S_OK);
  type = FormatOf(graph.CapturePin().Get());
  connected = ConnectedFormatOf(graph.CapturePin().Get());
  EXPECT_EQ(type.width, 320);
  EXPECT_EQ(connected.width, 320);
  ASSERT_EQ(graph.Camera()->JoinFilterGraph(graph.Graph(), L"Virtual camera"), S_OK);
  log.Clear();
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(log.WaitForCount(10, kFramesWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
  for (const FrameRecord& f : log.Frames()) ASSERT_EQ(f.length, kQvgaYuy2);
}

// A camera that refuses the asked format fails the connection that asked for it (with a trace
// line), instead of a connection whose every frame the type check then drops.
TEST_F(FormatChange, ACameraThatRefusesTheFormatFailsTheConnection) {
  DebugOutputReader trace;
  ASSERT_TRUE(trace.Started());
  ASSERT_EQ(SimCamCtl(L"fault format on"), 0u);
  EXPECT_TRUE(FAILED(graph.ConnectCapture(&log))) << "connected at a format the camera refused";
  EXPECT_TRUE(trace.Traced("The camera refused the capture format"));
  ComPtr<IPin> peer;
  EXPECT_EQ(graph.CapturePin()->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
  ASSERT_EQ(SimCamCtl(L"fault format off"), 0u);
  ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(log.WaitForCount(10, kFramesWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
}

}  // namespace
