// The virtual camera in graphs built in this process, under the broker with the simulated camera:
// frames republished once each with times from Run, bad MJPEG frames dropped, state cycles, two
// filter objects in one process that each get every frame, and still triggers with their retries.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "debug_output_reader.h"
#include "e2e_fixture.h"
#include "vcam_graph.h"

using namespace vcam_e2e;

namespace {

// The first frame's start time after Run lies within this of 0 (the stream runs from Run, not from
// the clock's origin or the camera's own start); generous, so a loaded machine does not fail it.
constexpr REFERENCE_TIME kNearRun = 20000000;
constexpr DWORD kFramesWithinMs = 15000;

const GUID kI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::string Describe(const std::vector<FrameRecord>& frames) {
  std::string s;
  for (size_t i = 0; i < frames.size() && i < 60; ++i)
    s += std::to_string(frames[i].counter) + "@" + std::to_string(frames[i].start / 10000) + "ms ";
  return s;
}

// Counter values skipped between consecutive frames; -1 when a counter repeats or goes back.
long CounterGaps(const std::vector<FrameRecord>& frames) {
  long gaps = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].counter <= frames[i - 1].counter) return -1;
    gaps += static_cast<long>(frames[i].counter - frames[i - 1].counter - 1);
  }
  return gaps;
}

// The frames from the camera's frame `counter` on.
std::vector<FrameRecord> FramesFrom(const std::vector<FrameRecord>& frames, uint32_t counter) {
  std::vector<FrameRecord> out;
  for (const FrameRecord& f : frames)
    if (f.counter >= counter) out.push_back(f);
  return out;
}

class VirtualCameraGraph : public BrokerE2e {
 protected:
  // A graph on a new filter object, its capture pin at the format and connected to log.
  void Connect(CameraGraph* g, FrameLog* log, int width, int height, const GUID& subtype) {
    ASSERT_EQ(g->Create(), S_OK);
    ASSERT_EQ(g->SetCaptureFormat(width, height, subtype), S_OK);
    ASSERT_EQ(g->ConnectCapture(log), S_OK);
    ASSERT_EQ(log->Subtype(), subtype);
    ASSERT_EQ(log->Width(), width);
  }

  // A value of simcamctl's status of the simulated camera.
  long Status(const std::string& name) {
    std::string out;
    SimCamCtl(L"status", &out);
    return Field(out, name);
  }
};

// ---- frames through a connected graph ----

struct FormatCase {
  int width, height;
  GUID subtype;
  const char* name;
};

class VirtualCameraFrames : public VirtualCameraGraph, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(VirtualCameraFrames, EachCameraFrameOnceWithTimesFromRunAndMediaTimes) {
  const FormatCase& c = GetParam();
  CameraGraph g;
  FrameLog log;
  ASSERT_NO_FATAL_FAILURE(Connect(&g, &log, c.width, c.height, c.subtype));
  ASSERT_EQ(g.Run(), S_OK);
  EXPECT_TRUE(log.WaitForCount(40, kFramesWithinMs));
  ASSERT_EQ(g.Stop(), S_OK);
  std::vector<FrameRecord> frames = log.Frames();
  ASSERT_GE(frames.size(), 40u);

  // The camera's counter: every frame it made while running passes once, in order.
  EXPECT_GT(frames.front().counter, 0u) << Describe(frames);
  EXPECT_EQ(CounterGaps(frames), 0) << Describe(frames);
  EXPECT_GE(static_cast<uint32_t>(Status("frameCounter")), frames.back().counter);

  EXPECT_TRUE(frames.front().timed);
  EXPECT_GE(frames.front().start, 0) << Describe(frames);
  EXPECT_LT(frames.front().start, kNearRun) << Describe(frames);
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameRecord& f = frames[i];
    ASSERT_TRUE(f.timed && f.mediaTimed) << i;
    EXPECT_GT(f.stop, f.start) << i;
    if (i > 0) { EXPECT_GT(f.start, frames[i - 1].start) << i << ": " << Describe(frames); }
    // The frame number from the time stamp and the frame's duration.
    EXPECT_EQ(f.mediaStart, f.start / (f.stop - f.start)) << i;
    EXPECT_EQ(f.mediaStop, f.mediaStart + 1) << i;
    if (c.subtype == MEDIASUBTYPE_MJPG) { EXPECT_TRUE(f.goodJpeg) << i; }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, VirtualCameraFrames,
                         ::testing::Values(FormatCase{640, 480, MEDIASUBTYPE_YUY2, "YUY2"},
                                           FormatCase{640, 480, MEDIASUBTYPE_MJPG, "MJPG"},
                                           // Slower than the pin's first type: the camera must take the format at a rate it allows.
                                           FormatCase{1280, 720, MEDIASUBTYPE_MJPG, "MJPG720"},
                                           FormatCase{800, 600, MEDIASUBTYPE_YUY2, "YUY2800"},
                                           FormatCase{320, 240, MEDIASUBTYPE_RGB24, "RGB24"},
                                           FormatCase{352, 288, kI420, "I420"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- bad MJPEG frames ----

struct FaultCase {
  const wchar_t* fault;
  bool dropped;  // false: the header is sound, so the frame goes on as the camera sent it
  const char* name;
};

class VirtualCameraBadMjpeg : public VirtualCameraGraph, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(VirtualCameraBadMjpeg, FramesWithABadHeaderAreDroppedAndTheGoodOnesAroundThemPass) {
  constexpr long kBad = 4;
  const FaultCase& c = GetParam();
  CameraGraph g;
  FrameLog log;
  ASSERT_NO_FATAL_FAILURE(Connect(&g, &log, 640, 480, MEDIASUBTYPE_MJPG));
  ASSERT_EQ(g.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(10, kFramesWithinMs));
  ASSERT_EQ(SimCamCtl(std::wstring(L"fault mjpeg ") + c.fault + L" " + std::to_wstring(kBad)), 0u);
  DWORD t0 = GetTickCount();
  while (Status("mjpegFaultFrames") != 0 && GetTickCount() - t0 < kFramesWithinMs) Sleep(50);
  size_t after = log.Count();
  EXPECT_TRUE(log.WaitForCount(after + 10, kFramesWithinMs));
  ASSERT_EQ(g.Stop(), S_OK);

  std::vector<FrameRecord> frames = log.Frames();
  long bad = static_cast<long>(std::count_if(frames.begin(), frames.end(), [](const FrameRecord& f) {
    return !f.goodJpeg;
  }));
  if (c.dropped) {
    // Exactly the spoilt frames are missing from the camera's sequence, and none reached the grabber.
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(CounterGaps(frames), kBad) << Describe(frames);
  } else {
    // Only the header is checked: frames cut short in their coded data are republished unchanged.
    EXPECT_EQ(bad, kBad);
    EXPECT_EQ(CounterGaps(frames), 0) << Describe(frames);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, VirtualCameraBadMjpeg,
                         ::testing::Values(FaultCase{L"wrong-size", true, "WrongSize"},
                                           FaultCase{L"progressive", true, "Progressive"},
                                           FaultCase{L"arithmetic", true, "Arithmetic"},
                                           FaultCase{L"truncated", false, "Truncated"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- state changes ----

// Waits for frames after a Run and checks the first one's start time.
void ExpectFramesFromRun(FrameLog* log, const char* step) {
  EXPECT_TRUE(log->WaitForCount(5, kFramesWithinMs)) << step;
  std::vector<FrameRecord> frames = log->Frames();
  if (frames.empty()) return;
  EXPECT_GE(frames.front().start, 0) << step << ": " << Describe(frames);
  EXPECT_LT(frames.front().start, kNearRun) << step << ": " << Describe(frames);
  EXPECT_EQ(CounterGaps(frames), 0) << step << ": " << Describe(frames);
}

// The lines this process traced that contain the text.
size_t TraceLines(DebugOutputReader& trace, const char* text) {
  size_t n = 0;
  for (const DebugLine& l : trace.Lines())
    if (l.pid == GetCurrentProcessId() && l.text.find(text) != std::string::npos) ++n;
  return n;
}

TEST_F(VirtualCameraGraph, StopPauseAndRunCyclesKeepDeliveringWithoutHanging) {
  DebugOutputReader trace;
  ASSERT_TRUE(trace.Started());
  CameraGraph g;
  FrameLog log;
  ASSERT_NO_FATAL_FAILURE(Connect(&g, &log, 640, 480, MEDIASUBTYPE_YUY2));
  size_t runs = 0;
  uint32_t last = 0;
  REFERENCE_TIME lastStart = 0;
  auto newer = [&](const char* step) {
    std::vector<FrameRecord> frames = log.Frames();
    if (!frames.empty()) {
      EXPECT_GT(frames.front().counter, last) << step << ": a frame came twice";
      last = frames.back().counter;
      lastStart = frames.back().start;
    }
    log.Clear();
  };
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_EQ(g.Run(), S_OK);
    ++runs;
    ExpectFramesFromRun(&log, "run from stopped");
    newer("run from stopped");

    ASSERT_EQ(g.Pause(), S_OK);
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(g.Camera()->GetState(0, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, State_Paused);
    Sleep(300);
    std::vector<FrameRecord> beforePause = log.Frames();
    log.Clear();
    Sleep(700);
    EXPECT_EQ(log.Count(), 0u) << "frames while paused";
    ASSERT_EQ(g.Run(), S_OK);
    ++runs;
    // A Run from Paused goes on in stream time; it does not start again from 0.
    EXPECT_TRUE(log.WaitForCount(5, kFramesWithinMs));
    std::vector<FrameRecord> resumed = log.Frames();
    if (!beforePause.empty()) lastStart = beforePause.back().start;
    if (!resumed.empty()) {
      EXPECT_GT(resumed.front().start, lastStart) << Describe(resumed);
    }
    EXPECT_EQ(CounterGaps(resumed), 0) << Describe(resumed);
    newer("run from paused");

    ASSERT_EQ(g.Stop(), S_OK);
    ASSERT_EQ(g.Pause(), S_OK);
    ASSERT_EQ(g.Stop(), S_OK);
    log.Clear();
  }
  // The first frame after every Run, and only that one, is traced.
  EXPECT_EQ(TraceLines(trace, "3M:1st RunToFirstFrame = "), runs);
}

TEST_F(VirtualCameraGraph, UnconnectedFilterRunsPausesAndStopsWithoutHanging) {
  CameraGraph g;
  ASSERT_EQ(g.Create(), S_OK);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(g.Run(), S_OK);
    Sleep(200);
    ASSERT_EQ(g.Pause(), S_OK);
    ASSERT_EQ(g.Run(), S_OK);
    ASSERT_EQ(g.Stop(), S_OK);
  }
  // The camera is still there for a graph that connects afterwards.
  CameraGraph connected;
  FrameLog log;
  ASSERT_NO_FATAL_FAILURE(Connect(&connected, &log, 640, 480, MEDIASUBTYPE_YUY2));
  ASSERT_EQ(connected.Run(), S_OK);
  EXPECT_TRUE(log.WaitForCount(5, kFramesWithinMs));
  ASSERT_EQ(connected.Stop(), S_OK);
}

// ---- two filter objects in one process ----

TEST_F(VirtualCameraGraph, TwoObjectsRunOneAfterTheOtherEachGetNewFrames) {
  CameraGraph a, b;
  FrameLog logA, logB;
  ASSERT_NO_FATAL_FAILURE(Connect(&a, &logA, 640, 480, MEDIASUBTYPE_YUY2));
  ASSERT_NO_FATAL_FAILURE(Connect(&b, &logB, 640, 480, MEDIASUBTYPE_YUY2));
  uint32_t last = 0;
  for (int round = 0; round < 2; ++round) {
    for (auto [g, log, name] : {std::tuple(&a, &logA, "first"), std::tuple(&b, &logB, "second")}) {
      SCOPED_TRACE(std::string(name) + " object, round " + std::to_string(round));
      log->Clear();
      ASSERT_EQ(g->Run(), S_OK);
      ExpectFramesFromRun(log, name);
      ASSERT_EQ(g->Stop(), S_OK);
      std::vector<FrameRecord> frames = log->Frames();
      if (frames.empty()) continue;
      EXPECT_GT(frames.front().counter, last);
      last = frames.back().counter;
    }
  }
}

// The pin's IAMDroppedFrames counts.
void DroppedCounts(CameraGraph* g, long* dropped, long* notDropped) {
  ComPtr<IAMDroppedFrames> frames;
  ASSERT_EQ(g->CapturePin()->QueryInterface(IID_IAMDroppedFrames, frames.PutVoid()), S_OK);
  ASSERT_EQ(frames->GetNumDropped(dropped), S_OK);
  ASSERT_EQ(frames->GetNumNotDropped(notDropped), S_OK);
}

// The counters of the frames that lie within [lo, hi].
std::set<uint32_t> CountersWithin(const std::vector<FrameRecord>& frames, uint32_t lo,
                                  uint32_t hi) {
  std::set<uint32_t> out;
  for (const FrameRecord& f : frames)
    if (f.counter >= lo && f.counter <= hi) out.insert(f.counter);
  return out;
}

// Two applications showing the camera at once: each gets every camera frame, in order, and its
// dropped count is the camera's, not the other object's share.
TEST_F(VirtualCameraGraph, TwoObjectsRunAtOnceEachGetEveryFrameAndStop) {
  CameraGraph a, b;
  FrameLog logA, logB;
  ASSERT_NO_FATAL_FAILURE(Connect(&a, &logA, 640, 480, MEDIASUBTYPE_YUY2));
  ASSERT_NO_FATAL_FAILURE(Connect(&b, &logB, 640, 480, MEDIASUBTYPE_YUY2));
  ASSERT_EQ(a.Run(), S_OK);
  ASSERT_EQ(b.Run(), S_OK);
  ASSERT_TRUE(logA.WaitForCount(5, kFramesWithinMs));
  ASSERT_TRUE(logB.WaitForCount(5, kFramesWithinMs));
  // The pins count drops from their own Run on, so the start-up (the second object's Run, the
  // camera settling) is taken out of both sides: only the 5 s window is compared.
  long droppedA0 = 0, deliveredA0 = 0, droppedB0 = 0, deliveredB0 = 0;
  long cameraDroppedBefore = Status("framesDropped");
  ASSERT_NO_FATAL_FAILURE(DroppedCounts(&a, &droppedA0, &deliveredA0));
  ASSERT_NO_FATAL_FAILURE(DroppedCounts(&b, &droppedB0, &deliveredB0));
  Sleep(5000);
  long droppedA = 0, deliveredA = 0, droppedB = 0, deliveredB = 0;
  ASSERT_NO_FATAL_FAILURE(DroppedCounts(&a, &droppedA, &deliveredA));
  ASSERT_NO_FATAL_FAILURE(DroppedCounts(&b, &droppedB, &deliveredB));
  long cameraDropped = Status("framesDropped") - cameraDroppedBefore;
  droppedA -= droppedA0;
  droppedB -= droppedB0;
  ASSERT_EQ(b.Stop(), S_OK);
  ASSERT_EQ(a.Stop(), S_OK);
  std::vector<FrameRecord> fa = logA.Frames(), fb = logB.Frames();
  ASSERT_FALSE(fa.empty());
  ASSERT_FALSE(fb.empty());
  // In order throughout, and not one frame missed once both streamed (each had its first five):
  // a consumer still busy with its very first frame on a loaded machine may miss the next one,
  // as the hand-over lets a busy consumer do.
  EXPECT_GE(CounterGaps(fa), 0) << Describe(fa);
  EXPECT_GE(CounterGaps(fb), 0) << Describe(fb);
  ASSERT_GE(fa.size(), 5u);
  ASSERT_GE(fb.size(), 5u);
  const uint32_t settled = std::max(fa[4].counter, fb[4].counter);
  EXPECT_EQ(CounterGaps(FramesFrom(fa, settled)), 0) << Describe(fa);
  EXPECT_EQ(CounterGaps(FramesFrom(fb, settled)), 0) << Describe(fb);
  // While both ran, each saw at least 95% of the camera's frames, and mostly the same ones.
  uint32_t lo = std::max(fa.front().counter, fb.front().counter);
  uint32_t hi = std::min(fa.back().counter, fb.back().counter);
  ASSERT_GT(hi, lo + 100) << "the two streams hardly overlapped";
  double span = static_cast<double>(hi - lo + 1);
  std::set<uint32_t> ca = CountersWithin(fa, lo, hi), cb = CountersWithin(fb, lo, hi);
  EXPECT_GE(ca.size(), 0.95 * span) << Describe(fa);
  EXPECT_GE(cb.size(), 0.95 * span) << Describe(fb);
  std::printf(
      "two objects at once: %zu and %zu of the camera's %.0f frames; dropped %ld and %ld, "
      "the camera %ld\n",
      ca.size(), cb.size(), span, droppedA, droppedB, cameraDropped);
  // No pin reports drops the camera did not make; a frame in the copy at either reading may be
  // one late.
  EXPECT_LE(droppedA, std::max(0L, cameraDropped) + 2) << deliveredA << " delivered";
  EXPECT_LE(droppedB, std::max(0L, cameraDropped) + 2) << deliveredB << " delivered";
  // Afterwards each runs on its own again.
  logA.Clear();
  ASSERT_EQ(a.Run(), S_OK);
  ExpectFramesFromRun(&logA, "first alone");
  ASSERT_EQ(a.Stop(), S_OK);
}

TEST_F(VirtualCameraGraph, AnObjectMadeAfterTheLastWentBindsTheCameraAgain) {
  FrameLog first, second;
  {
    CameraGraph g;
    ASSERT_NO_FATAL_FAILURE(Connect(&g, &first, 640, 480, MEDIASUBTYPE_MJPG));
    ASSERT_EQ(g.Run(), S_OK);
    ExpectFramesFromRun(&first, "first object");
    ASSERT_EQ(g.Stop(), S_OK);
  }
  CameraGraph g;
  ASSERT_NO_FATAL_FAILURE(Connect(&g, &second, 320, 240, MEDIASUBTYPE_YUY2));
  ASSERT_EQ(g.Run(), S_OK);
  ExpectFramesFromRun(&second, "second object");
  ASSERT_EQ(g.Stop(), S_OK);
  std::vector<FrameRecord> a = first.Frames(), b = second.Frames();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_GT(b.front().counter, a.back().counter);
}

// ---- stills ----

TEST_F(VirtualCameraGraph, AStillNobodyTakesHoldsNeitherTheCaptureStreamNorStop) {
  CameraGraph g;
  FrameLog log;
  ASSERT_NO_FATAL_FAILURE(Connect(&g, &log, 640, 480, MEDIASUBTYPE_YUY2));
  ASSERT_TRUE(g.StillPin());  // left unconnected
  ASSERT_EQ(g.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(5, kFramesWithinMs));
  long made = Status("stillCounter");
  ASSERT_EQ(g.TriggerStill(), S_OK);
  DWORD t0 = GetTickCount();
  while (Status("stillCounter") == made && GetTickCount() - t0 < kFramesWithinMs) Sleep(50);
  EXPECT_EQ(Status("stillCounter"), made + 1);
  size_t n = log.Count();
  EXPECT_TRUE(log.WaitForCount(n + 10, kFramesWithinMs));
  EXPECT_EQ(CounterGaps(log.Frames()), 0);
  ASSERT_EQ(g.Stop(), S_OK);
}

class VirtualCameraStill : public VirtualCameraGraph {
 protected:
  void SetUp() override {
    VirtualCameraGraph::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Connect(&graph, &frames, 640, 480, MEDIASUBTYPE_MJPG));
    ASSERT_TRUE(graph.StillPin());
    ASSERT_EQ(graph.SetStillFormat(1280, 720), S_OK);
    ASSERT_EQ(graph.ConnectStill(&stills), S_OK);
    ASSERT_EQ(stills.Subtype(), MEDIASUBTYPE_MJPG);
    ASSERT_EQ(stills.Width(), 1280);
    ASSERT_TRUE(trace.Started());
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(frames.WaitForCount(5, kFramesWithinMs));
  }
  void TearDown() override {
    graph.Destroy();
    VirtualCameraGraph::TearDown();
  }

  // The still pin's retry lines of this process.
  std::vector<std::string> RetryLines() {
    std::vector<std::string> out;
    for (const DebugLine& l : trace.Lines())
      if (l.pid == GetCurrentProcessId() && l.text.find("StillPin Snapshot MJPG error") != std::string::npos)
        out.push_back(l.text);
    return out;
  }

  // Waits until the camera took `count` more triggers than `before`, then a little for the still.
  void WaitForTriggers(long before, long count) {
    DWORD t0 = GetTickCount();
    while (Status("stillTriggers") < before + count && GetTickCount() - t0 < kFramesWithinMs) Sleep(50);
  }

  DebugOutputReader trace;  // before the graph: the still pin's lines must be seen
  CameraGraph graph;
  FrameLog frames, stills;
};

TEST_F(VirtualCameraStill, EachTriggerDeliversExactlyOneStill) {
  for (int i = 1; i <= 3; ++i) {
    long triggers = Status("stillTriggers");
    ASSERT_EQ(graph.TriggerStill(), S_OK);
    EXPECT_TRUE(stills.WaitForCount(static_cast<size_t>(i), kFramesWithinMs)) << "trigger " << i;
    Sleep(700);  // a second still would have come by now
    EXPECT_EQ(stills.Count(), static_cast<size_t>(i)) << "trigger " << i;
    EXPECT_EQ(Status("stillTriggers"), triggers + 1);
  }
  std::vector<FrameRecord> s = stills.Frames();
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_TRUE(s[i].goodJpeg) << i;
    if (i > 0) { EXPECT_EQ(s[i].counter, s[i - 1].counter + 1); }
  }
  EXPECT_TRUE(RetryLines().empty());
  // The capture stream went on beside the stills.
  size_t n = frames.Count();
  EXPECT_TRUE(frames.WaitForCount(n + 5, kFramesWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
}

struct StillFaultCase {
  const wchar_t* fault;
  long bad;            // spoilt stills in a row, -1 for every still
  long retries;        // retry lines expected
  bool deliveredGood;  // whether the still finally republished is good (after five retries it is not checked)
  const char* name;
};

class VirtualCameraCorruptStill : public VirtualCameraStill, public ::testing::WithParamInterface<StillFaultCase> {};

TEST_P(VirtualCameraCorruptStill, IsTriggeredAgainUntilAGoodOneOrTheLastTry) {
  const StillFaultCase& c = GetParam();
  std::wstring count = c.bad < 0 ? L"all" : std::to_wstring(c.bad);
  ASSERT_EQ(SimCamCtl(std::wstring(L"fault still ") + c.fault + L" " + count), 0u);
  long triggers = Status("stillTriggers"), made = Status("stillCounter");
  ASSERT_EQ(graph.TriggerStill(), S_OK);
  EXPECT_TRUE(stills.WaitForCount(1, kFramesWithinMs));
  WaitForTriggers(triggers, 1 + c.retries);
  Sleep(700);
  EXPECT_EQ(stills.Count(), 1u);
  EXPECT_EQ(Status("stillTriggers"), triggers + 1 + c.retries);
  std::vector<std::string> lines = RetryLines();
  ASSERT_EQ(static_cast<long>(lines.size()), c.retries);
  for (long i = 0; i < c.retries; ++i)
    EXPECT_EQ(lines[static_cast<size_t>(i)], "StillPin Snapshot MJPG error :" + std::to_string(i) + "\r\n");
  std::vector<FrameRecord> s = stills.Frames();
  if (!s.empty()) {
    // The still republished is the last one the camera made.
    EXPECT_EQ(static_cast<long>(s.front().counter), made + 1 + c.retries);
    EXPECT_EQ(s.front().goodJpeg, c.deliveredGood);
  }
  // Capture frames are not held up by the retries and stay good.
  size_t n = frames.Count();
  EXPECT_TRUE(frames.WaitForCount(n + 5, kFramesWithinMs));
  for (const FrameRecord& f : frames.Frames()) EXPECT_TRUE(f.goodJpeg) << f.counter;
  ASSERT_EQ(graph.Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VirtualCameraCorruptStill,
    ::testing::Values(StillFaultCase{L"progressive", 2, 2, true, "TwoProgressive"},
                      StillFaultCase{L"wrong-size", 1, 1, true, "OneWrongSize"},
                      StillFaultCase{L"arithmetic", 4, 4, true, "FourArithmetic"},
                      StillFaultCase{L"wrong-size", 5, 5, true, "FiveWrongSize"},
                      StillFaultCase{L"progressive", -1, 5, false, "EveryOneProgressive"},
                      // A sound header passes the check: the still is not asked for again.
                      StillFaultCase{L"truncated", 1, 0, false, "OneTruncated"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualCameraStill, ARetryStillWaitingWhenTheGraphStopsEndsCleanly) {
  // The first still is spoilt and the one its retry asks for never comes.
  ASSERT_EQ(SimCamCtl(L"fault still progressive 1"), 0u);
  ASSERT_EQ(SimCamCtl(L"fault still-lost all"), 0u);
  long triggers = Status("stillTriggers");
  ASSERT_EQ(graph.TriggerStill(), S_OK);
  WaitForTriggers(triggers, 2);
  ASSERT_EQ(Status("stillTriggers"), triggers + 2);
  Sleep(500);
  EXPECT_EQ(stills.Count(), 0u);
  EXPECT_EQ(RetryLines().size(), 1u);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(stills.Count(), 0u);

  // Run again with the camera well: one trigger, one good still, no retry.
  ASSERT_EQ(SimCamCtl(L"fault still-lost none"), 0u);
  frames.Clear();
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(frames.WaitForCount(5, kFramesWithinMs));
  ASSERT_EQ(graph.TriggerStill(), S_OK);
  EXPECT_TRUE(stills.WaitForCount(1, kFramesWithinMs));
  Sleep(700);
  ASSERT_EQ(stills.Count(), 1u);
  EXPECT_TRUE(stills.Frames().front().goodJpeg);
  EXPECT_EQ(RetryLines().size(), 1u);
  ASSERT_EQ(graph.Stop(), S_OK);
}

}  // namespace
