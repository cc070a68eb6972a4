// Several filter objects of one process on the one physical camera, and the capture pin's time
// stamps across Stop, Pause and Run; under the broker with the simulated 3 MP camera.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "media_type.h"
#include "vcam_graph.h"

using namespace vcam_e2e;

namespace {

constexpr DWORD kFramesWithinMs = 15000;
// What the first object must keep of the camera's frames while a second one comes and goes.
constexpr double kFullRate = 0.9;
constexpr DWORD kRateWindowMs = 3000;
// The first frame after a Run from Stop: at most this far after the stream's start (the camera's
// first frame needs a moment to come).
constexpr REFERENCE_TIME kFirstFrameWithin = 5000000;  // 500 ms
// How far a frame's start may lie from the time it reached the application, measured from the
// first frame of the same Run; generous for a loaded machine.
constexpr REFERENCE_TIME kStampSkew = 1500000;  // 150 ms

std::string Describe(const std::vector<FrameRecord>& frames) {
  std::string s;
  for (size_t i = 0; i < frames.size() && i < 60; ++i)
    s += std::to_string(frames[i].counter) + "@" + std::to_string(frames[i].start / 10000) + "ms ";
  return std::to_string(frames.size()) + " frames: " + s;
}

class SharedCamera : public BrokerE2e {
 protected:
  void TearDown() override {
    b.Destroy();
    a.Destroy();
    BrokerE2e::TearDown();
  }
  void Connect(CameraGraph* g, FrameLog* log, int width, int height, const GUID& subtype) {
    ASSERT_EQ(g->Create(), S_OK);
    ASSERT_EQ(g->SetCaptureFormat(width, height, subtype), S_OK);
    ASSERT_EQ(g->ConnectCapture(log), S_OK);
    ASSERT_EQ(log->Width(), width);
  }
  // Waits until the log has n more frames than it had.
  bool MoreFrames(FrameLog* log, size_t n) { return log->WaitForCount(log->Count() + n, kFramesWithinMs); }
  // Whether the log got its full share of what the camera delivered in the next kRateWindowMs:
  // compared with the camera's own count in the same window, so a loaded machine slows both alike.
  ::testing::AssertionResult FullRate(FrameLog* log) {
    long camera0 = SimStatus("framesDelivered");
    size_t got0 = log->Count();
    Sleep(kRateWindowMs);
    long camera = SimStatus("framesDelivered") - camera0;
    long got = static_cast<long>(log->Count() - got0);
    // A frame on its way at either end of the window may be counted on one side only.
    if (camera > 10 && got + 2 >= static_cast<long>(kFullRate * camera))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " of the camera's " << camera << " frames";
  }

  CameraGraph a, b;
  FrameLog logA, logB;
};

// Every frame of the log is one of 640x480 YUY2 with the camera's counter, the counters rise.
void ExpectRisingVgaYuy2(const std::vector<FrameRecord>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].length, 640 * 480 * 2) << i << ": " << Describe(frames);
    EXPECT_GT(frames[i].counter, 0u) << i;
    if (i > 0) {
      EXPECT_GT(frames[i].counter, frames[i - 1].counter) << i << ": " << Describe(frames);
    }
  }
}

// The log holds the camera's own frames in order, nearly all of those in its span: not a share of
// them. (A pin that comes back late from its downstream misses the frame the other object took
// meanwhile; it is never waited for.)
void ExpectTheCamerasFrames(const std::vector<FrameRecord>& frames) {
  ASSERT_GT(frames.size(), 1u);
  for (size_t i = 1; i < frames.size(); ++i)
    ASSERT_GT(frames[i].counter, frames[i - 1].counter) << i << ": " << Describe(frames);
  double span = static_cast<double>(frames.back().counter - frames.front().counter + 1);
  EXPECT_GE(static_cast<double>(frames.size()), kFullRate * span) << Describe(frames);
}

TEST_F(SharedCamera, ASecondObjectsWholeLifeNeverStopsOrStarvesTheFirst) {
  ASSERT_NO_FATAL_FAILURE(Connect(&a, &logA, 640, 480, MEDIASUBTYPE_YUY2));
  ASSERT_EQ(a.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(&logA, 10));

  // Created and released (an application reading the formats).
  ASSERT_EQ(b.Create(), S_OK);
  b.Destroy();
  ASSERT_TRUE(FullRate(&logA)) << "the first object lost its frames when the second went";

  // Another format while the first streams: refused, and the first goes on at its own.
  ASSERT_EQ(b.Create(), S_OK);
  ASSERT_EQ(b.SetCaptureFormat(320, 240, MEDIASUBTYPE_YUY2), S_OK);
  EXPECT_TRUE(FAILED(b.ConnectCapture(&logB))) << "a second format was accepted under a running stream";
  ASSERT_TRUE(FullRate(&logA));
  b.Destroy();

  // At the first object's format: connected, run, paused, run, stopped, released; the first object
  // gets frames through every step.
  ASSERT_NO_FATAL_FAILURE(Connect(&b, &logB, 640, 480, MEDIASUBTYPE_YUY2));
  ASSERT_TRUE(FullRate(&logA)) << "connecting the second object stopped the first";
  ASSERT_EQ(b.Run(), S_OK);
  EXPECT_TRUE(MoreFrames(&logB, 10)) << "the second object shares the stream";
  ASSERT_TRUE(FullRate(&logA)) << "the second object's stream slowed the first";
  // Sharing gives the second object the camera's own frames, one after the other, not a share
  // of them.
  ExpectTheCamerasFrames(logB.Frames());
  ASSERT_EQ(b.Pause(), S_OK);
  ASSERT_TRUE(FullRate(&logA)) << "the second object's Pause starved the first";
  ASSERT_EQ(b.Run(), S_OK);
  ASSERT_TRUE(FullRate(&logA));
  ASSERT_EQ(b.Stop(), S_OK);
  ASSERT_TRUE(FullRate(&logA)) << "the second object's Stop stopped the first";
  b.Destroy();
  ASSERT_TRUE(FullRate(&logA)) << "releasing the second object cleared the camera";
  ASSERT_EQ(a.Stop(), S_OK);

  ExpectRisingVgaYuy2(logA.Frames());
  ExpectRisingVgaYuy2(logB.Frames());
}

TEST_F(SharedCamera, ASecondObjectAtAnotherFormatIsRefusedWhileTheFirstIsConnectedEvenWhenStopped) {
  ASSERT_NO_FATAL_FAILURE(Connect(&a, &logA, 640, 480, MEDIASUBTYPE_MJPG));
  ASSERT_EQ(b.Create(), S_OK);
  ASSERT_EQ(b.SetCaptureFormat(320, 240, MEDIASUBTYPE_MJPG), S_OK);
  EXPECT_TRUE(FAILED(b.ConnectCapture(&logB)));
  ASSERT_EQ(a.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(&logA, 10)) << "the camera was switched under the first object";
  ASSERT_EQ(a.Stop(), S_OK);
  for (const FrameRecord& f : logA.Frames()) EXPECT_TRUE(f.goodJpeg) << f.counter;
  // Once the first object lets the camera go, the second format is the camera's.
  a.Destroy();
  b.Destroy();
  ASSERT_NO_FATAL_FAILURE(Connect(&b, &logB, 320, 240, MEDIASUBTYPE_MJPG));
  ASSERT_EQ(b.Run(), S_OK);
  EXPECT_TRUE(MoreFrames(&logB, 10));
  ASSERT_EQ(b.Stop(), S_OK);
  for (const FrameRecord& f : logB.Frames()) EXPECT_TRUE(f.goodJpeg) << f.counter;
}

TEST_F(SharedCamera, SetFormatWhileConnectedReportsARefusedReconnectAndKeepsTheConnectedType) {
  ASSERT_NO_FATAL_FAILURE(Connect(&a, &logA, 640, 480, MEDIASUBTYPE_YUY2));
  ASSERT_NO_FATAL_FAILURE(Connect(&b, &logB, 640, 480, MEDIASUBTYPE_YUY2));
  // The second object asks for another size: its reconnection is refused (the first has the
  // camera at 640x480), and both keep streaming at the type they are connected with.
  EXPECT_TRUE(FAILED(b.SetCaptureFormat(320, 240, MEDIASUBTYPE_YUY2)));
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(b.CapturePin()->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(config->GetFormat(&mt), S_OK);
  const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  EXPECT_EQ(v->bmiHeader.biWidth, 640);
  EXPECT_EQ(v->bmiHeader.biHeight, 480);
  qel::dshow::DeleteMediaType(mt);
  ComPtr<IPin> peer;
  EXPECT_EQ(b.CapturePin()->ConnectedTo(peer.Put()), S_OK) << "the pin lost its connection";
  ASSERT_EQ(a.Run(), S_OK);
  ASSERT_EQ(b.Run(), S_OK);
  EXPECT_TRUE(MoreFrames(&logA, 5));
  EXPECT_TRUE(MoreFrames(&logB, 5));
  ASSERT_EQ(b.Stop(), S_OK);
  ASSERT_EQ(a.Stop(), S_OK);
  ExpectRisingVgaYuy2(logB.Frames());
}

// ---- time stamps ----

// Stamps rise, and each lies within kStampSkew of when the frame arrived, counted from the
// first frame: frames are not stamped ahead of or behind their time.
void ExpectStampsFollowArrival(const std::vector<FrameRecord>& frames, const char* step) {
  ASSERT_FALSE(frames.empty()) << step;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i].timed) << step << " " << i;
    if (i == 0) continue;
    EXPECT_GT(frames[i].start, frames[i - 1].start) << step << " " << i << ": " << Describe(frames);
    REFERENCE_TIME stamped = frames[i].start - frames[0].start;
    REFERENCE_TIME arrived = static_cast<REFERENCE_TIME>(frames[i].arrivedMs - frames[0].arrivedMs) * 10000;
    EXPECT_LT(std::llabs(stamped - arrived), kStampSkew) << step << " " << i << ": " << Describe(frames);
  }
}

TEST_F(SharedCamera, EveryRunFromStopStampsFromNearZeroAndAPauseNeitherRestartsNorGoesBack) {
  ASSERT_NO_FATAL_FAILURE(Connect(&a, &logA, 640, 480, MEDIASUBTYPE_YUY2));
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    logA.Clear();
    ASSERT_EQ(a.Run(), S_OK);
    ASSERT_TRUE(logA.WaitForCount(20, kFramesWithinMs));
    std::vector<FrameRecord> run = logA.Frames();
    EXPECT_GE(run.front().start, 0) << Describe(run);
    EXPECT_LT(run.front().start, kFirstFrameWithin) << Describe(run);
    ExpectStampsFollowArrival(run, "run from stop");

    ASSERT_EQ(a.Pause(), S_OK);
    Sleep(300);
    REFERENCE_TIME lastBefore = logA.Frames().back().start;
    logA.Clear();
    Sleep(1200);
    EXPECT_EQ(logA.Count(), 0u) << "frames while paused";
    ASSERT_EQ(a.Run(), S_OK);
    ASSERT_TRUE(logA.WaitForCount(20, kFramesWithinMs));
    std::vector<FrameRecord> resumed = logA.Frames();
    // Stream time stands still while paused: it goes on from where it was, not from 0 and not
    // across the paused time.
    EXPECT_GT(resumed.front().start, lastBefore) << Describe(resumed);
    EXPECT_LT(resumed.front().start, lastBefore + 10000000) << Describe(resumed);
    ExpectStampsFollowArrival(resumed, "run from pause");
    ASSERT_EQ(a.Stop(), S_OK);
  }
  // An application that changes the format stops, reconnects and runs again: its stamps start
  // from near 0 too.
  ASSERT_EQ(a.SetCaptureFormat(320, 240, MEDIASUBTYPE_YUY2), S_OK);
  logA.Clear();
  ASSERT_EQ(a.Run(), S_OK);
  ASSERT_TRUE(logA.WaitForCount(20, kFramesWithinMs));
  ASSERT_EQ(a.Stop(), S_OK);
  std::vector<FrameRecord> reconnected = logA.Frames();
  EXPECT_EQ(reconnected.front().length, 320 * 240 * 2);
  EXPECT_GE(reconnected.front().start, 0) << Describe(reconnected);
  EXPECT_LT(reconnected.front().start, kFirstFrameWithin) << Describe(reconnected);
  ExpectStampsFollowArrival(reconnected, "run after a new format");
}

}  // namespace
