// The simulated camera streaming in a real graph: state transitions, frames of every format through
// the Capture Graph Builder into a Sample Grabber, stills on trigger, MJPEG faults and unplug.
#include "simcamera_support.h"

#include <uuids.h>

#include <cstdio>

namespace qel::sim::test {
namespace {

// Each test takes its own instance number and so its own device path. Open resets that path's
// shared state before the camera loads it and adds the camera to a new graph.
class Streaming : public ::testing::Test {
 protected:
  void Open(unsigned pid, int instance) {
    path = DevicePath(pid, instance);
    ResetDevice(path);
    camera = CreateCamera(path.c_str());
    ASSERT_TRUE(camera);
    ASSERT_HRESULT_SUCCEEDED(g.Create(camera.Get()));
  }
  // Fixes the capture pin's format (by caps index) before the graph is built.
  void SelectFormat(const wchar_t* pinName, int index) {
    ComPtr<IAMStreamConfig> config;
    ASSERT_HRESULT_SUCCEEDED(PinByName(camera.Get(), pinName).As(&config));
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    // The caps structure only receives output here; the media type is allocated by GetStreamCaps
    // and freed once SetFormat has taken it.
    ASSERT_EQ(S_OK, config->GetStreamCaps(index, &mt, reinterpret_cast<BYTE*>(&caps)));
    ASSERT_EQ(S_OK, config->SetFormat(mt));
    qel::dshow::DeleteMediaType(mt);
  }
  // Members are destroyed in reverse order, so the apartment is declared first and goes last,
  // after every COM pointer below has been released.
  ComApartment com;
  std::wstring path;
  ComPtr<IBaseFilter> camera;
  // The grabber callbacks outlive the graph, which stops first.
  Grabber grab;
  Grabber keep{Grabber::KeepBytes::All};
  CaptureGraph g;
};

TEST_F(Streaming, StopPauseRunTransitions) {
  Open(kSimPid3Mp, 20);
  SelectFormat(L"Capture", 2);  // YUY2 320x240
  ASSERT_HRESULT_SUCCEEDED(g.Render(camera.Get(), PIN_CATEGORY_CAPTURE, &grab));
  FILTER_STATE s;
  ASSERT_HRESULT_SUCCEEDED(camera->GetState(0, &s));
  EXPECT_EQ(State_Stopped, s);
  ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
  // A live source returns VFW_S_CANT_CUE from GetState while paused, since it has no data to cue.
  EXPECT_EQ(VFW_S_CANT_CUE, camera->GetState(0, &s));
  EXPECT_EQ(State_Paused, s);
  Sleep(200);
  EXPECT_EQ(0u, grab.Count());  // a capture device produces nothing while paused
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  camera->GetState(0, &s);
  EXPECT_EQ(State_Running, s);
  EXPECT_TRUE(grab.WaitForCount(3, 3000));
  ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
  // Not one frame once Pause has returned: a graph stopping after it stops the filters downstream
  // first, and a frame reaching them then is a sample after their Stop.
  const size_t paused = grab.Count();
  Sleep(300);
  EXPECT_EQ(paused, grab.Count());
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  EXPECT_TRUE(grab.WaitForCount(paused + 3, 3000));
  ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
  camera->GetState(0, &s);
  EXPECT_EQ(State_Stopped, s);
  size_t stopped = grab.Count();
  Sleep(150);
  EXPECT_EQ(stopped, grab.Count());
  // Counters keep increasing over the pause.
  auto frames = grab.Frames();
  // Strictly greater rather than one more each time, because frames the camera made while paused
  // were never delivered.
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].counter, frames[i - 1].counter);
}

struct FormatCase {
  int index;
};
// The parameter is the caps index, and 100 plus it gives each format its own device instance.
class EveryFormat : public Streaming, public ::testing::WithParamInterface<int> {};

TEST_P(EveryFormat, FramesArriveWithIncreasingCountersAndTimeStamps) {
  Open(kSimPid3Mp, 100 + GetParam());
  SelectFormat(L"Capture", GetParam());
  ASSERT_HRESULT_SUCCEEDED(g.Render(camera.Get(), PIN_CATEGORY_CAPTURE, &grab));
  ComPtr<IPin> pin = PinByName(camera.Get(), L"Capture");
  AM_MEDIA_TYPE mt;
  // ConnectionMediaType fills a struct the caller owns, and FreeMediaType then releases its format
  // block.
  ASSERT_HRESULT_SUCCEEDED(pin->ConnectionMediaType(&mt));
  const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(mt);
  ASSERT_NE(nullptr, v);
  const REFERENCE_TIME interval = v->AvgTimePerFrame;
  const long image = static_cast<long>(v->bmiHeader.biSizeImage);
  const bool mjpg = mt.subtype == MEDIASUBTYPE_MJPG;
  qel::dshow::FreeMediaType(mt);

  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  ASSERT_TRUE(grab.WaitForCount(3, 5000));
  g.control->Stop();
  auto frames = grab.Frames();
  ASSERT_GE(frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i].hasTime);
    EXPECT_GT(frames[i].counter, 0u);
    // MJPEG frames vary in length up to biSizeImage; uncompressed frames fill it exactly.
    if (mjpg)
      EXPECT_LE(frames[i].length, image);
    else
      EXPECT_EQ(image, frames[i].length);
    EXPECT_EQ(interval, frames[i].stop - frames[i].start);
    if (i) {
      // Consecutive counters show that no frame was skipped, and each start at least one
      // AvgTimePerFrame after the last keeps the timestamps in order.
      EXPECT_EQ(frames[i - 1].counter + 1, frames[i].counter);
      EXPECT_GE(frames[i].start, frames[i - 1].start + interval);
    }
  }
}

// Caps indices 0 through 47; the end of Range is exclusive.
INSTANTIATE_TEST_SUITE_P(Capture3Mp, EveryFormat, ::testing::Range(0, 48));

TEST_F(Streaming, VgaModelStreamsToo) {
  Open(kSimPidVga, 30);
  SelectFormat(L"Capture", 4);  // YUY2 640x480
  ASSERT_HRESULT_SUCCEEDED(g.Render(camera.Get(), PIN_CATEGORY_CAPTURE, &grab));
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  EXPECT_TRUE(grab.WaitForCount(3, 3000));
}

TEST_F(Streaming, OneStillForEachTrigger) {
  Open(kSimPid3Mp, 31);
  // Index 12 + 4 selects 640x480 MJPEG on the still pin; the keep grabber stores every byte so the
  // JPEG start marker can be checked.
  SelectFormat(L"Still", 12 + 4);  // MJPG 640x480
  Grabber& grab = keep;
  ASSERT_HRESULT_SUCCEEDED(g.Render(camera.Get(), PIN_CATEGORY_STILL, &grab));
  ComPtr<IAMVideoControl> vc;
  ASSERT_HRESULT_SUCCEEDED(camera.As(&vc));
  ComPtr<IPin> still = PinByName(camera.Get(), L"Still");
  ComPtr<IPin> capture = PinByName(camera.Get(), L"Capture");
  long caps = 0;
  ASSERT_HRESULT_SUCCEEDED(vc->GetCaps(still.Get(), &caps));
  EXPECT_TRUE(caps & VideoControlFlag_Trigger);
  ASSERT_HRESULT_SUCCEEDED(vc->GetCaps(capture.Get(), &caps));
  EXPECT_EQ(0, caps);
  // Triggering before Run fails with VFW_E_NOT_RUNNING, and the capture pin, whose caps are 0,
  // rejects the trigger flag as an invalid argument.
  EXPECT_EQ(VFW_E_NOT_RUNNING, vc->SetMode(still.Get(), VideoControlFlag_Trigger));
  EXPECT_EQ(E_INVALIDARG, vc->SetMode(capture.Get(), VideoControlFlag_Trigger));

  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  Sleep(200);
  EXPECT_EQ(0u, grab.Count());  // no still without a trigger
  // After each trigger the test waits for the n-th still, then sleeps and checks that no extra one
  // arrived, so each trigger yields exactly one still.
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(S_OK, vc->SetMode(still.Get(), VideoControlFlag_Trigger));
    ASSERT_TRUE(grab.WaitForCount(n, 3000)) << n;
    Sleep(100);
    EXPECT_EQ(n, grab.Count());
  }
  auto frames = grab.Frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    // Still counters start at 1 and count the stills, and each frame begins with FF D8, the JPEG
    // start-of-image marker.
    EXPECT_EQ(i + 1, frames[i].counter);
    ASSERT_GT(frames[i].bytes.size(), 4u);
    EXPECT_EQ(0xFF, frames[i].bytes[0]);
    EXPECT_EQ(0xD8, frames[i].bytes[1]);
  }
  SimCameraDevice d;
  ASSERT_HRESULT_SUCCEEDED(d.Open(path));
  // The device's shared state counts the triggers it received: 3 for the three SetMode calls.
  EXPECT_EQ(3u, d.State()->stillTriggers);
}

// The MJPEG frame's SOF marker and its size as the header says.
struct JpegHeader {
  uint8_t sof = 0;
  int width = 0, height = 0;
  bool eoi = false;
};
// Segments are walked from offset 2, just past SOI. The big-endian length includes its own two
// bytes, so a segment at i with length 17 puts the next marker at i + 19.
JpegHeader ParseJpeg(const std::vector<uint8_t>& b) {
  JpegHeader h;
  size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    uint8_t m = b[i + 1];
    size_t len = (static_cast<size_t>(b[i + 2]) << 8) | b[i + 3];
    // C0 to C3 and C9 to CB are the JPEG start-of-frame markers; C0 is baseline Huffman, C2
    // progressive and C9 arithmetic.
    if ((m >= 0xC0 && m <= 0xC3) || (m >= 0xC9 && m <= 0xCB)) {
      h.sof = m;
      if (i + 9 <= b.size()) {
        // An SOF segment holds its length, one precision byte, then the height and width, each in
        // two big-endian bytes.
        h.height = (b[i + 5] << 8) | b[i + 6];
        h.width = (b[i + 7] << 8) | b[i + 8];
      }
    }
    // Entropy-coded data follows SOS and has no segment length, so the walk ends there.
    if (m == 0xDA) break;
    i += 2 + len;
  }
  // A complete frame ends with the EOI marker FF D9 in its last two bytes.
  h.eoi = b.size() >= 2 && b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9;
  return h;
}

struct FaultCase {
  const char* name;
  MjpegFault fault;
  uint8_t sof;
  bool halfSize;
  bool eoi;
};
class MjpegFaults : public Streaming, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MjpegFaults, InjectedForTheGivenFramesThenGoodFramesFollow) {
  const FaultCase c = GetParam();
  // The instance depends on the fault, so each case uses its own device.
  Open(kSimPid3Mp, 40 + static_cast<int>(c.fault));
  SelectFormat(L"Capture", 12 + 2);  // MJPG 320x240
  {
    SimCameraDevice d;
    ASSERT_HRESULT_SUCCEEDED(d.Open(path));
    d.State()->mjpegFault = static_cast<uint32_t>(c.fault);
    d.State()->mjpegFaultFrames = 2;
  }
  Grabber& grab = keep;
  ASSERT_HRESULT_SUCCEEDED(g.Render(camera.Get(), PIN_CATEGORY_CAPTURE, &grab));
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  ASSERT_TRUE(grab.WaitForCount(4, 5000));
  g.control->Stop();
  auto frames = grab.Frames();
  for (size_t i = 0; i < 4; ++i) {
    JpegHeader h = ParseJpeg(frames[i].bytes);
    // Only the first two frames carry the fault; from the third on they are 320x240 baseline
    // frames that end with EOI.
    const bool faulty = i < 2;
    EXPECT_EQ(faulty ? c.sof : 0xC0, h.sof) << c.name << " frame " << i;
    EXPECT_EQ(faulty && c.halfSize ? 160 : 320, h.width) << c.name << " frame " << i;
    EXPECT_EQ(faulty && c.halfSize ? 120 : 240, h.height) << c.name << " frame " << i;
    EXPECT_EQ(faulty ? c.eoi : true, h.eoi) << c.name << " frame " << i;
  }
}

// WrongSize halves the header's size to 160x120, Truncated loses the EOI, and Progressive and
// Arithmetic change only the SOF marker.
INSTANTIATE_TEST_SUITE_P(
    Faults, MjpegFaults,
    ::testing::Values(FaultCase{"wrong size", MjpegFault::WrongSize, 0xC0, true, true},
                      FaultCase{"truncated", MjpegFault::Truncated, 0xC0, false, false},
                      FaultCase{"progressive", MjpegFault::Progressive, 0xC2, false, true},
                      FaultCase{"arithmetic", MjpegFault::Arithmetic, 0xC9, false, true}));

TEST_F(Streaming, UnplugWhileRunningReportsDeviceLostAndStopsFrames) {
  Open(kSimPid3Mp, 50);
  SelectFormat(L"Capture", 0);
  ASSERT_HRESULT_SUCCEEDED(g.Render(camera.Get(), PIN_CATEGORY_CAPTURE, &grab));
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  ASSERT_TRUE(grab.WaitForCount(2, 3000));
  SimCameraDevice d;
  ASSERT_HRESULT_SUCCEEDED(d.Open(path));
  // Clearing plugged in the shared state unplugs the device while the graph runs, which must post
  // EC_DEVICE_LOST and stop the frames.
  d.State()->plugged = 0;
  EXPECT_EQ(EC_DEVICE_LOST, g.WaitEvent(EC_DEVICE_LOST, 3000));
  size_t n = grab.Count();
  Sleep(300);
  EXPECT_EQ(n, grab.Count());
  EXPECT_HRESULT_SUCCEEDED(g.control->Stop());
}

TEST_F(Streaming, DroppedFramesCountWhatWasDelivered) {
  Open(kSimPid3Mp, 51);
  SelectFormat(L"Capture", 0);
  ASSERT_HRESULT_SUCCEEDED(g.Render(camera.Get(), PIN_CATEGORY_CAPTURE, &grab));
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  ASSERT_TRUE(grab.WaitForCount(5, 3000));
  g.control->Stop();
  ComPtr<IAMDroppedFrames> dropped;
  ASSERT_HRESULT_SUCCEEDED(PinByName(camera.Get(), L"Capture").As(&dropped));
  long delivered = 0, lost = -1, average = 0;
  ASSERT_HRESULT_SUCCEEDED(dropped->GetNumNotDropped(&delivered));
  ASSERT_HRESULT_SUCCEEDED(dropped->GetNumDropped(&lost));
  ASSERT_HRESULT_SUCCEEDED(dropped->GetAverageFrameSize(&average));
  EXPECT_GE(delivered, static_cast<long>(grab.Count()));
  EXPECT_GE(lost, 0);
  // 160 * 120 * 2 = 38400 bytes, one frame at two bytes a pixel, is the size the test expects from
  // caps index 0.
  EXPECT_EQ(160 * 120 * 2, average);
  ComPtr<IAMDroppedFrames> none;
  // Only the capture pin exposes IAMDroppedFrames.
  EXPECT_EQ(E_NOINTERFACE, PinByName(camera.Get(), L"Still")->QueryInterface(IID_IAMDroppedFrames, none.PutVoid()));
}

}  // namespace
}  // namespace qel::sim::test

namespace qel::sim::test {
namespace {

// Holds the streaming thread on one frame long enough for the camera to drop several.
class StallingGrabber : public Grabber {
 public:
  // seen_ counts calls; the third sleeps 300 ms on the streaming thread, so the camera has to drop
  // the frames it makes in that time.
  STDMETHODIMP SampleCB(double time, IMediaSample* sample) override {
    if (++seen_ == 3) Sleep(300);
    return Grabber::SampleCB(time, sample);
  }

 private:
  int seen_ = 0;
};

TEST_F(Streaming, DroppedInfoListsTheLatestDroppedFrameNumbers) {
  Open(kSimPid3Mp, 52);
  SelectFormat(L"Capture", 0);
  StallingGrabber stalling;
  ASSERT_HRESULT_SUCCEEDED(g.Render(camera.Get(), PIN_CATEGORY_CAPTURE, &stalling));
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  ASSERT_TRUE(stalling.WaitForCount(6, 5000));
  ComPtr<IAMDroppedFrames> dropped;
  ASSERT_HRESULT_SUCCEEDED(PinByName(camera.Get(), L"Capture").As(&dropped));
  long lost = 0, delivered = 0;
  ASSERT_HRESULT_SUCCEEDED(dropped->GetNumDropped(&lost));
  ASSERT_HRESULT_SUCCEEDED(dropped->GetNumNotDropped(&delivered));
  ASSERT_GE(lost, 3);

  long frames[128] = {}, copied = -1;
  ASSERT_HRESULT_SUCCEEDED(dropped->GetDroppedInfo(128, frames, &copied));
  // The array has room for 128, yet at most 64 numbers are copied, so the camera keeps only that
  // many.
  EXPECT_EQ(std::min(lost, 64L), copied);
  for (long i = 0; i < copied; ++i) {
    // Each number is below the total of frames made, and the list rises strictly from oldest to
    // newest.
    EXPECT_LT(frames[i], lost + delivered) << i;
    if (i > 0) {
      EXPECT_GT(frames[i], frames[i - 1]) << i;
    }
  }
  long latest[2] = {}, two = 0;
  ASSERT_HRESULT_SUCCEEDED(dropped->GetDroppedInfo(2, latest, &two));
  EXPECT_EQ(2, two);
  // A two-slot request gets the newest two numbers, so its last one matches the last of the full
  // list.
  EXPECT_EQ(frames[copied - 1], latest[1]);

  // Either null pointer gives E_POINTER, and a size of 0 gives E_INVALIDARG.
  EXPECT_EQ(E_POINTER, dropped->GetDroppedInfo(2, nullptr, &two));
  EXPECT_EQ(E_POINTER, dropped->GetDroppedInfo(2, latest, nullptr));
  EXPECT_EQ(E_INVALIDARG, dropped->GetDroppedInfo(0, latest, &two));
  g.control->Stop();
}

}  // namespace
}  // namespace qel::sim::test
