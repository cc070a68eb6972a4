// The virtual camera over a physical camera without a still pin (the simulated VGA model), under
// the broker: what the filter offers, capture, and still triggers through the filter's
// IAMVideoControl, which are refused (a still would have nowhere to go) and leave the live stream
// alone. Also two filter objects of one process on the shared 3 MP camera at different formats.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "debug_output_reader.h"
#include "e2e_fixture.h"
#include "media_type.h"
#include "vcam_graph.h"

using namespace vcam_e2e;

namespace {

constexpr DWORD kFramesWithinMs = 15000;
// Time stamps of a test's frames lie within this of their Run; generous.
constexpr REFERENCE_TIME kWithinRun = 600000000;
const GUID kI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

long FrameBytes(const GUID& subtype, int w, int h) {
  if (subtype == MEDIASUBTYPE_YUY2) return w * h * 2;
  if (subtype == MEDIASUBTYPE_RGB24) return w * h * 3;
  if (subtype == kI420) return w * h * 3 / 2;
  return -1;  // compressed
}

std::string Counters(const std::vector<FrameRecord>& frames) {
  std::string s;
  for (size_t i = 0; i < frames.size() && i < 80; ++i)
    s += std::to_string(frames[i].counter) + ":" + std::to_string(frames[i].length) + " ";
  return std::to_string(frames.size()) + " frames: " + s;
}

// Positions where the camera's counter jumps (frames that went elsewhere); empty for a gapless run.
// A counter that repeats or goes back is reported at its position with a jump of 0.
std::vector<std::pair<size_t, long>> Jumps(const std::vector<FrameRecord>& frames) {
  std::vector<std::pair<size_t, long>> out;
  for (size_t i = 1; i < frames.size(); ++i) {
    long d = static_cast<long>(frames[i].counter) - static_cast<long>(frames[i - 1].counter);
    if (d != 1) out.emplace_back(i, d > 1 ? d - 1 : 0);
  }
  return out;
}

// Every frame is one of the format: the right length (or a sound JPEG of that size) and a counter.
void ExpectAllAtFormat(const std::vector<FrameRecord>& frames, const GUID& subtype, int w, int h,
                       const char* step) {
  long bytes = FrameBytes(subtype, w, h);
  for (size_t i = 0; i < frames.size(); ++i) {
    if (bytes < 0) {
      EXPECT_TRUE(frames[i].goodJpeg) << step << ": frame " << i;
    } else {
      EXPECT_EQ(frames[i].length, bytes) << step << ": frame " << i;
    }
    EXPECT_GT(frames[i].counter, 0u) << step << ": frame " << i;
  }
}

struct FormatCase {
  int width, height;
  GUID subtype;
  const char* name;
};

// ---- the VGA camera: capture pin only ----

class VgaCamera : public VirtualCameraE2e {
 protected:
  VgaCamera() { camera.pid = L"5679"; }

  void SetUp() override {
    VirtualCameraE2e::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ctl(L"plug"), 0u);
    ASSERT_EQ(Ctl(L"fault mjpeg none"), 0u);
    ASSERT_TRUE(broker.Start(folder.Path(), "[QELRegistryTool]\r\nVID=1234\r\nPID=5679\r\n"));
  }
  void TearDown() override {
    graph.Destroy();
    broker.Stop();
    VirtualCameraE2e::TearDown();
  }

  // simcamctl on the VGA camera.
  DWORD Ctl(const std::wstring& args, std::string* out = nullptr) { return SimCamCtl(L"--pid 5679 " + args, out); }
  long Status(const std::string& name) {
    std::string out;
    Ctl(L"status", &out);
    return Field(out, name);
  }

  void Connect(int width, int height, const GUID& subtype) {
    ASSERT_EQ(graph.Create(), S_OK);
    ASSERT_EQ(graph.SetCaptureFormat(width, height, subtype), S_OK);
    ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
    ASSERT_EQ(log.Subtype(), subtype);
    ASSERT_EQ(log.Width(), width);
    ASSERT_EQ(log.Height(), height);
  }

  Broker broker;
  CameraGraph graph;
  FrameLog log;
};

TEST_F(VgaCamera, TheFilterOffersOneCapturePinWithTheCamerasFormatsAndAFilterVideoControl) {
  ASSERT_EQ(graph.Create(), S_OK);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(graph.Camera()->EnumPins(pins.Put()), S_OK);
  std::vector<std::wstring> names;
  for (ComPtr<IPin> p; pins->Next(1, p.Put(), nullptr) == S_OK;) {
    PIN_INFO info{};
    ASSERT_EQ(p->QueryPinInfo(&info), S_OK);
    if (info.pFilter) info.pFilter->Release();
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    names.push_back(info.achName);
  }
  ASSERT_EQ(names, std::vector<std::wstring>{L"Capture"});
  EXPECT_FALSE(graph.StillPin());
  EXPECT_EQ(graph.TriggerStill(), E_NOINTERFACE);  // nothing to trigger through a still pin

  // The VGA camera's sizes in each of its four kinds, nothing larger, no duplicates beyond the two
  // leading capabilities that repeat the first records.
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(graph.CapturePin()->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
  std::set<std::tuple<long, long, unsigned long>> offered;
  for (int i = 2; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK) << i;
    const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(*mt);
    ASSERT_TRUE(v) << i;
    EXPECT_TRUE(offered.insert({v->bmiHeader.biWidth, v->bmiHeader.biHeight, mt->subtype.Data1}).second) << i;
    EXPECT_LE(v->bmiHeader.biWidth, 640) << i;
    EXPECT_LE(v->bmiHeader.biHeight, 480) << i;
    qel::dshow::DeleteMediaType(mt);
  }
  std::set<std::tuple<long, long, unsigned long>> expected;
  for (const GUID* s : {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_MJPG, &MEDIASUBTYPE_RGB24, &kI420})
    for (auto [w, h] : {std::pair(160L, 120L), std::pair(176L, 144L), std::pair(320L, 240L), std::pair(352L, 288L),
                          std::pair(640L, 480L)})
      expected.insert({w, h, s->Data1});
  EXPECT_EQ(offered, expected);
  AM_MEDIA_TYPE* beyond = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  EXPECT_EQ(config->GetStreamCaps(count, &beyond, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  if (beyond) qel::dshow::DeleteMediaType(beyond);

  ComPtr<IAMVideoControl> control;
  ASSERT_EQ(graph.Camera()->QueryInterface(IID_IAMVideoControl, control.PutVoid()), S_OK);
  long flags = 0;
  EXPECT_EQ(control->GetCaps(graph.CapturePin().Get(), &flags), E_NOTIMPL);
}

class VgaCapture : public VgaCamera, public ::testing::WithParamInterface<FormatCase> {};

// The capture stream at the format, every camera frame once; a still trigger while it runs
// succeeds, takes nothing (there is no still pin) and the stream goes on without losing a camera
// frame; Stop and a new Run work.
TEST_P(VgaCapture, AStillTriggerTakesNothingAndTheStreamGoesOnWithoutAGap) {
  const FormatCase& c = GetParam();
  DebugOutputReader trace;
  ASSERT_TRUE(trace.Started());
  ASSERT_NO_FATAL_FAILURE(Connect(c.width, c.height, c.subtype));
  long hardwareTriggers = Status("stillTriggers");
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(15, kFramesWithinMs));
  EXPECT_EQ(graph.TriggerStillOnFilter(), S_OK);
  EXPECT_EQ(graph.TriggerStillOnFilter(), S_OK);
  size_t atTrigger = log.Count();
  ASSERT_TRUE(log.WaitForCount(atTrigger + 30, kFramesWithinMs));
  std::vector<FrameRecord> all = log.Frames();
  // No camera frame went missing around the trigger: the stream never stood still.
  EXPECT_TRUE(Jumps(all).empty()) << Counters(all);
  ExpectAllAtFormat(all, c.subtype, c.width, c.height, "around the trigger");
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GT(all[i].start, all[i - 1].start) << i << ": " << Counters(all);
  EXPECT_EQ(Status("stillTriggers"), hardwareTriggers);

  ASSERT_EQ(graph.Stop(), S_OK);
  log.Clear();
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(log.WaitForCount(10, kFramesWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_TRUE(Jumps(log.Frames()).empty()) << Counters(log.Frames());
  ExpectAllAtFormat(log.Frames(), c.subtype, c.width, c.height, "after a new run");
  size_t firstFrames = 0;
  for (const DebugLine& l : trace.Lines())
    if (l.pid == GetCurrentProcessId() && l.text.find("3M:1st RunToFirstFrame = ") != std::string::npos) ++firstFrames;
  EXPECT_EQ(firstFrames, 2u);
}

INSTANTIATE_TEST_SUITE_P(Formats, VgaCapture,
                         ::testing::Values(FormatCase{320, 240, MEDIASUBTYPE_YUY2, "YUY2"},
                                           FormatCase{352, 288, MEDIASUBTYPE_MJPG, "MJPG"},
                                           FormatCase{640, 480, kI420, "I420"}),
                         [](const auto& info) { return std::string(info.param.name); });

// In every state, connected or not, the trigger succeeds, takes nothing and the camera is let go
// with the filter.
TEST_F(VgaCamera, ATriggerInAnyStateSucceedsTakesNothingAndLeavesTheCameraFree) {
  long instances = Status("filterInstances");
  ASSERT_EQ(graph.Create(), S_OK);
  EXPECT_EQ(graph.TriggerStillOnFilter(), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_EQ(graph.TriggerStillOnFilter(), S_OK);
  ASSERT_EQ(graph.Pause(), S_OK);
  EXPECT_EQ(graph.TriggerStillOnFilter(), S_OK);
  ASSERT_EQ(graph.Stop(), S_OK);
  graph.Destroy();
  DWORD t0 = GetTickCount();
  while (Status("filterInstances") != instances && GetTickCount() - t0 < kFramesWithinMs) Sleep(50);
  EXPECT_EQ(Status("filterInstances"), instances) << "the physical camera was not let go";

  ASSERT_NO_FATAL_FAILURE(Connect(320, 240, MEDIASUBTYPE_YUY2));
  EXPECT_EQ(graph.TriggerStillOnFilter(), S_OK);
  ASSERT_EQ(graph.Pause(), S_OK);
  EXPECT_EQ(graph.TriggerStillOnFilter(), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(20, kFramesWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_TRUE(Jumps(log.Frames()).empty()) << Counters(log.Frames());
  ExpectAllAtFormat(log.Frames(), MEDIASUBTYPE_YUY2, 320, 240, "after triggers");
}

// ---- two filter objects at once at different formats, on the 3 MP camera ----

class TwoObjectsAtOnce : public BrokerE2e {
 protected:
  void TearDown() override {
    b.Destroy();
    a.Destroy();
    BrokerE2e::TearDown();
  }
  void Connect(CameraGraph* g, FrameLog* log, const FormatCase& c) {
    ASSERT_EQ(g->Create(), S_OK);
    ASSERT_EQ(g->SetCaptureFormat(c.width, c.height, c.subtype), S_OK);
    ASSERT_EQ(g->ConnectCapture(log), S_OK);
    ASSERT_EQ(log->Width(), c.width);
  }

  CameraGraph a, b;
  FrameLog logA, logB;
};

class TwoObjects : public TwoObjectsAtOnce, public ::testing::WithParamInterface<std::pair<FormatCase, FormatCase>> {};

// The camera gives one format at a time: while the first object's pin has it, a second object at
// another format is refused, and the first object's frames are all of its own type.
TEST_P(TwoObjects, ASecondFormatIsRefusedAndTheFirstObjectKeepsItsOwn) {
  const FormatCase& first = GetParam().first;
  const FormatCase& second = GetParam().second;
  ASSERT_NO_FATAL_FAILURE(Connect(&a, &logA, first));
  ASSERT_EQ(a.Run(), S_OK);
  ASSERT_TRUE(logA.WaitForCount(10, kFramesWithinMs));
  ASSERT_EQ(b.Create(), S_OK);
  ASSERT_EQ(b.SetCaptureFormat(second.width, second.height, second.subtype), S_OK);
  EXPECT_TRUE(FAILED(b.ConnectCapture(&logB)));
  EXPECT_EQ(b.Run(), S_OK);  // an unconnected object runs, and takes nothing
  size_t n = logA.Count();
  EXPECT_TRUE(logA.WaitForCount(n + 20, kFramesWithinMs)) << Counters(logA.Frames());
  ASSERT_EQ(b.Stop(), S_OK);
  ASSERT_EQ(a.Stop(), S_OK);
  std::vector<FrameRecord> fa = logA.Frames();
  EXPECT_TRUE(Jumps(fa).empty()) << Counters(fa);
  ExpectAllAtFormat(fa, first.subtype, first.width, first.height, "first object");
  for (const FrameRecord& f : fa) EXPECT_TRUE(f.timed && f.start >= 0 && f.start < kWithinRun) << f.counter;
  EXPECT_EQ(logB.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TwoObjects,
    ::testing::Values(std::pair(FormatCase{640, 480, MEDIASUBTYPE_MJPG, "MJPG640"},
                                FormatCase{320, 240, MEDIASUBTYPE_MJPG, "MJPG320"}),
                      std::pair(FormatCase{640, 480, MEDIASUBTYPE_YUY2, "YUY2640"},
                                FormatCase{320, 240, MEDIASUBTYPE_YUY2, "YUY2320"}),
                      std::pair(FormatCase{640, 480, MEDIASUBTYPE_YUY2, "YUY2"},
                                FormatCase{640, 480, MEDIASUBTYPE_MJPG, "MJPGOfTheSameSize"})),
    [](const auto& info) { return std::string(info.param.first.name) + "Then" + info.param.second.name; });

// Two objects share the camera at one format; destroying one leaves the other streaming, and an
// object made after both went binds the camera again.
TEST_F(TwoObjectsAtOnce, DestroyingOneLeavesTheOtherStreamingAndANewObjectBindsTheCameraAgain) {
  FormatCase vga{640, 480, MEDIASUBTYPE_YUY2, "YUY2"}, qvga{320, 240, MEDIASUBTYPE_YUY2, "YUY2"};
  ASSERT_NO_FATAL_FAILURE(Connect(&a, &logA, vga));
  ASSERT_NO_FATAL_FAILURE(Connect(&b, &logB, vga));
  ASSERT_EQ(a.Run(), S_OK);
  ASSERT_EQ(b.Run(), S_OK);
  DWORD t0 = GetTickCount();
  while (logA.Count() + logB.Count() < 20 && GetTickCount() - t0 < kFramesWithinMs) Sleep(20);
  ASSERT_GE(logA.Count() + logB.Count(), 20u);
  b.Destroy();
  size_t n = logA.Count();
  EXPECT_TRUE(logA.WaitForCount(n + 20, kFramesWithinMs)) << "the first object lost the camera";
  ASSERT_EQ(a.Stop(), S_OK);
  ExpectAllAtFormat(logA.Frames(), MEDIASUBTYPE_YUY2, 640, 480, "the first object");
  a.Destroy();

  CameraGraph c;
  FrameLog logC;
  ASSERT_NO_FATAL_FAILURE(Connect(&c, &logC, qvga));
  ASSERT_EQ(c.Run(), S_OK);
  EXPECT_TRUE(logC.WaitForCount(10, kFramesWithinMs));
  ASSERT_EQ(c.Stop(), S_OK);
  EXPECT_TRUE(Jumps(logC.Frames()).empty()) << Counters(logC.Frames());
  ExpectAllAtFormat(logC.Frames(), MEDIASUBTYPE_YUY2, 320, 240, "the new object");
}

}  // namespace
