// Two filter objects of one process on the one camera, one of them held up downstream: its
// renderer takes 100 ms or a whole second a frame, or fails. The other object keeps the camera's
// rate, the held-up one counts the frames it missed, and a failing downstream ends its own stream
// with EC_ERRORABORT. Under the broker with the simulated 3 MP camera. (Two processes cannot both
// stream: the camera's driver gives its capture pin to one process at a time.)
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "e2e_fixture.h"
#include "media_type.h"
#include "renderer.h"
#include "vcam_graph.h"

using namespace vcam_e2e;

namespace {

constexpr DWORD kFramesWithinMs = 15000;
// Long enough that a loaded machine's hiccups are a small part of it.
constexpr DWORD kWindowMs = 8000;
// The share of the camera's own frames the object that keeps up must get in the window.
constexpr double kFullRate = 0.9;

// A renderer that takes `paceMs` for every frame, or fails every frame with `failure`.
class PacedRenderer final : public qel::dshow::RendererBase {
 public:
  PacedRenderer(DWORD paceMs, HRESULT failure, HRESULT* hr)
      : RendererBase(GUID_NULL, L"Paced", nullptr, hr), pace_(paceMs), failure_(failure) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
    return mt->majortype == MEDIATYPE_Video && qel::dshow::VideoInfo(*mt) ? S_OK : S_FALSE;
  }
  HRESULT DoRenderSample(IMediaSample*) override {
    ++frames;
    if (FAILED(failure_)) return failure_;
    Sleep(pace_);
    return S_OK;
  }
  std::atomic<long> frames{0};

 private:
  const DWORD pace_;
  const HRESULT failure_;
};

struct Downstream {
  DWORD paceMs;
  HRESULT failure;
  const char* name;
};

class SlowConsumer : public BrokerE2e, public ::testing::WithParamInterface<Downstream> {
 protected:
  void TearDown() override {
    slow.Destroy();
    if (renderer) renderer->NonDelegatingRelease();
    fast.Destroy();
    BrokerE2e::TearDown();
  }
  // The slow object: its capture pin straight into the paced renderer.
  void ConnectSlow(const Downstream& d) {
    ASSERT_EQ(slow.Create(), S_OK);
    ASSERT_EQ(slow.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2), S_OK);
    HRESULT hr = S_OK;
    renderer = new PacedRenderer(d.paceMs, d.failure, &hr);
    renderer->NonDelegatingAddRef();
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(slow.Graph()->AddFilter(renderer, L"Paced"), S_OK);
    ComPtr<IPin> in = FindPin(renderer, L"In");
    ASSERT_TRUE(in);
    ASSERT_EQ(slow.Graph()->ConnectDirect(slow.CapturePin().Get(), in.Get(), nullptr), S_OK);
  }
  static long CameraDelivered() { return SimStatus("framesDelivered"); }
  // The first event of that code the graph sends within ms; its first parameter in *param.
  static bool WaitForEvent(IGraphBuilder* graph, long code, DWORD ms, LONG_PTR* param) {
    ComPtr<IMediaEvent> events;
    if (FAILED(graph->QueryInterface(IID_IMediaEvent, events.PutVoid()))) return false;
    DWORD t0 = GetTickCount();
    for (;;) {
      long got = 0;
      LONG_PTR p1 = 0, p2 = 0;
      DWORD left = ms - std::min<DWORD>(ms, GetTickCount() - t0);
      if (events->GetEvent(&got, &p1, &p2, left) != S_OK) return false;
      events->FreeEventParams(got, p1, p2);
      if (got == code) {
        *param = p1;
        return true;
      }
    }
  }

  CameraGraph fast, slow;
  PacedRenderer* renderer = nullptr;
  FrameLog logFast;
};

TEST_P(SlowConsumer, TheOtherObjectKeepsTheCamerasRate) {
  const Downstream& d = GetParam();
  ASSERT_EQ(fast.Create(), S_OK);
  ASSERT_EQ(fast.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2), S_OK);
  ASSERT_EQ(fast.ConnectCapture(&logFast), S_OK);
  ASSERT_NO_FATAL_FAILURE(ConnectSlow(d));
  ASSERT_EQ(fast.Run(), S_OK);
  ASSERT_TRUE(logFast.WaitForCount(10, kFramesWithinMs));
  ASSERT_EQ(slow.Run(), S_OK);
  for (DWORD t0 = GetTickCount(); renderer->frames == 0 && GetTickCount() - t0 < kFramesWithinMs;)
    Sleep(20);
  ASSERT_GT(renderer->frames.load(), 0) << "the slow object got no frame";

  if (FAILED(d.failure)) {
    // Its stream ends and its application hears why.
    LONG_PTR result = 0;
    ASSERT_TRUE(WaitForEvent(slow.Graph(), EC_ERRORABORT, kFramesWithinMs, &result))
        << "a stream whose downstream failed ended without telling the graph";
    EXPECT_EQ(static_cast<HRESULT>(result), d.failure);
  }

  // Compared with what the camera itself delivered in the same window, not with the clock: a
  // loaded machine slows both alike.
  long camera0 = CameraDelivered();
  size_t fast0 = logFast.Count();
  long slow0 = renderer->frames;
  Sleep(kWindowMs);
  long camera = CameraDelivered() - camera0;
  long fastFrames = static_cast<long>(logFast.Count() - fast0);
  long slowFrames = renderer->frames - slow0;
  ComPtr<IAMDroppedFrames> dropped;
  ASSERT_EQ(slow.CapturePin()->QueryInterface(IID_IAMDroppedFrames, dropped.PutVoid()), S_OK);
  long slowDropped = 0, slowDelivered = 0;
  dropped->GetNumDropped(&slowDropped);
  dropped->GetNumNotDropped(&slowDelivered);
  std::printf(
      "%s: camera %ld frames, the other object %ld, the slow one %ld (dropped %ld of %ld)\n",
      d.name, camera, fastFrames, slowFrames, slowDropped, slowDropped + slowDelivered);
  ASSERT_GT(camera, 30) << "the camera hardly delivered";
  EXPECT_GE(fastFrames, static_cast<long>(kFullRate * camera))
      << "the other object was held to the slow one's rate";
  if (SUCCEEDED(d.failure)) {
    // The slow one's missed frames are its dropped frames, not lost in silence.
    EXPECT_GT(slowDropped, slowDelivered / 2);
  } else {
    EXPECT_EQ(slowFrames, 0) << "frames after the failure";
  }

  ASSERT_EQ(slow.Stop(), S_OK);
  ASSERT_EQ(fast.Stop(), S_OK);
  // The one that kept up got the camera's frames one after the other.
  std::vector<FrameRecord> frames = logFast.Frames();
  for (size_t i = 1; i < frames.size(); ++i)
    ASSERT_GT(frames[i].counter, frames[i - 1].counter) << i;
}

INSTANTIATE_TEST_SUITE_P(Downstreams, SlowConsumer,
                         ::testing::Values(Downstream{100, S_OK, "100 ms a frame"},
                                           Downstream{1000, S_OK, "1000 ms a frame"},
                                           Downstream{0, E_FAIL, "failing"}),
                         [](const ::testing::TestParamInfo<Downstream>& info) {
                           return std::string(info.param.paceMs == 100    ? "Pace100ms"
                                              : info.param.paceMs == 1000 ? "Pace1000ms"
                                                                          : "Failing");
                         });

}  // namespace
