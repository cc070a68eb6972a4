// The preview of a camera that another process records from: a UVC camera gives its capture pin
// to one process at a time, so QEL_CreateVideoRender fails with the driver's error (as the capture
// graph builder reports it) while the other process holds it, and succeeds once that process has
// ended.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host_process.h"
#include "qel_utility.h"
#include "sim_pin_hold.h"
#include "video_world.h"

using namespace utility_test;

namespace {

class VideoInUseTest : public VideoTest {
 protected:
  DWORD CaptureHolder() {
    qel::sim::SimStateLock lock(camera->Device());
    const qel::sim::SimPinHolder& h = camera->State()->pinHolders[qel::sim::kSimPinCapture];
    return qel::sim::SimHolderAlive(h) ? h.pid : 0;
  }
  uint32_t FramesDelivered() {
    qel::sim::SimStateLock lock(camera->Device());
    return camera->State()->framesDelivered;
  }
  std::unique_ptr<SimCamera> camera;
};

TEST_F(VideoInUseTest, PreviewFailsWithTheDriversErrorWhileAnotherProcessRecords) {
  camera = PlugCamera(L"5678", L"7&7e571001&0&0000");
  std::unique_ptr<RunningProgram> other = simworld::StartHost(
      L"capture \"Varo Sim Camera 5678\" --format \"320x240 YUY2\" --seconds 120");
  ASSERT_TRUE(other->Started());
  const DWORD t0 = GetTickCount();
  while (CaptureHolder() != other->Pid()) {
    ASSERT_FALSE(other->Wait(0)) << "the recording ended before it held the camera:\n"
                                 << other->Output();
    ASSERT_LT(GetTickCount() - t0, 30000u) << "the recording never held the camera";
    Sleep(100);
  }
  media_test::TestWindow window(64, 64);
  const DWORD asked = GetTickCount();
  // The library's preview graph comes from the capture graph builder, whose report it returns.
  const int32_t result = QEL_CreateVideoRender(320, 240, window.Get());
  EXPECT_TRUE(qel::sim::IsPinTakenThroughBuilder(result)) << std::hex << result;
  EXPECT_LT(GetTickCount() - asked, 10000u) << "the refusal took its time";
  char name[260] = {};
  ASSERT_EQ(QEL_QueryVideoDeviceName(0, name), 0);
  EXPECT_STREQ(name, "Varo Sim Camera 5678") << "device 0 is another camera";

  // The recording application ends (here, as abruptly as a crash): the camera is free.
  other->Kill();
  EXPECT_EQ(CaptureHolder(), 0u);
  ASSERT_EQ(QEL_CreateVideoRender(320, 240, window.Get()), 0);
  const uint32_t before = FramesDelivered();
  PumpFor(1500);
  EXPECT_GT(FramesDelivered(), before) << "the preview does not stream";
}

}  // namespace
