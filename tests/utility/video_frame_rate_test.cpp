// The frame-rate export while the preview runs, changes rate, stops and starts again, measured
// against what the simulated camera itself delivered meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "qel_utility.h"
#include "video_world.h"

using namespace utility_test;

namespace {

class VideoFrameRateTest : public VideoTest {
 protected:
  // What the camera delivered per second while the thread pumped messages for ms.
  struct Reading {
    int32_t fps = -1;     // the export's value at the end
    double camera = 0.0;  // frames the camera delivered per second meanwhile
    uint32_t delivered = 0;
  };
  Reading PumpAndRead(DWORD ms) {
    const uint32_t first = Delivered();
    const DWORD start = GetTickCount();
    PumpFor(ms);
    Reading r;
    r.delivered = Delivered();
    const DWORD elapsed = GetTickCount() - start;
    r.camera = (r.delivered - first) * 1000.0 / std::max<DWORD>(elapsed, 1);
    EXPECT_EQ(QEL_QueryFPSInformation(&r.fps), 0);
    return r;
  }
  uint32_t Delivered() {
    qel::sim::SimStateLock lock(camera_->Device());
    return camera_->State()->framesDelivered;
  }
  // The export measures whole one-second intervals; the camera's pacing under a loaded machine
  // moves a few frames between them.
  static void ExpectClose(const Reading& r) {
    EXPECT_GT(r.fps, 0);
    EXPECT_LE(std::abs(r.fps - r.camera), std::max(3.0, r.camera * 0.25))
        << "export " << r.fps << ", camera " << r.camera;
  }

  // A preview of the simulated camera with this instance id, YUY2 320x240 at 30 frames a
  // second, frames counted.
  void StartPreview(const wchar_t* instance) {
    camera_ = PlugCamera(L"5678", instance);
    ASSERT_EQ(OpenByName(L"Varo Sim Camera 5678", 2, window_.Get()), 0);
    ASSERT_EQ(QEL_CountFPS(1), 0);
  }

  media_test::TestWindow window_{64, 64};
  std::unique_ptr<SimCamera> camera_;
};

TEST_F(VideoFrameRateTest, FollowsTheCameraAndStandsStillWhileStopped) {
  ASSERT_NO_FATAL_FAILURE(StartPreview(L"7&7e575001&0&0000"));

  // Two readings a while apart: both the camera's rate, and the camera did move on.
  PumpAndRead(1500);
  const Reading first = PumpAndRead(1500);
  ExpectClose(first);
  const Reading second = PumpAndRead(1500);
  ExpectClose(second);
  EXPECT_GT(second.delivered, first.delivered);

  // 1280x1024 runs at 15 frames a second: the value follows the new rate.
  ASSERT_EQ(QEL_ChangePreviewFormatBySize(1280, 1024), 0);
  PumpAndRead(2000);
  const Reading slower = PumpAndRead(2000);
  ExpectClose(slower);
  EXPECT_LT(slower.fps, second.fps);

  // Stopped: nothing arrives, and the last value stays as it was.
  ASSERT_EQ(QEL_VideoDevicePreviewOn(0), 0);
  const Reading stopped = PumpAndRead(300);
  const Reading later = PumpAndRead(2000);
  EXPECT_EQ(later.delivered, stopped.delivered);
  EXPECT_EQ(later.fps, stopped.fps);

  // Running again, the first closed interval spans the pause; the next ones are the camera's.
  ASSERT_EQ(QEL_VideoDevicePreviewOn(1), 0);
  PumpAndRead(2500);
  ExpectClose(PumpAndRead(2000));
}

TEST_F(VideoFrameRateTest, CountingSwitchedOffFreezesTheValue) {
  ASSERT_NO_FATAL_FAILURE(StartPreview(L"7&7e575002&0&0000"));
  PumpAndRead(1500);
  ExpectClose(PumpAndRead(1500));

  // The rate changes while counting is off; the value keeps the last measured one.
  ASSERT_EQ(QEL_CountFPS(0), 0);
  const Reading off = PumpAndRead(300);
  ASSERT_EQ(QEL_ChangePreviewFormatBySize(1280, 1024), 0);
  const Reading later = PumpAndRead(2500);
  EXPECT_GT(later.delivered, off.delivered);  // frames kept coming
  EXPECT_EQ(later.fps, off.fps);
}

}  // namespace
