// The OV3640 sequences on the simulated sensor, and the exposure computation on its own.
#include <gtest/gtest.h>

#include "capture_exposure.h"
#include "qel_utility.h"
#include "utility_world.h"

using namespace utility_test;
using qel::utility::BandLines;
using qel::utility::CaptureExposure;
using qel::utility::CaptureExposureInput;
using qel::utility::ComputeCaptureExposure;

namespace {

// Tests that run the OV3640 exports against the simulated plugged camera and compare the register
// writes, in order, as address and value pairs. Register(bank, address) seeds or reads the
// simulated registers. State() sets injected faults, such as stuck focus firmware or failing value
// requests. The capture exposure computation is also tested on its own, so the value written in
// the hand-over can be checked against ComputeCaptureExposure given the same inputs.
class Ov3640Test : public PluggedCameraTest {};

TEST_F(Ov3640Test, FocusCommandTakenByTheSensor) {
  EXPECT_EQ(QEL_DoOV3640AF_Once(), 0);
  EXPECT_EQ(camera->Writes(),
            (Writes{{0xD160, 3}, {0x3F00, 2}, {0xD160, 3}, {0x3F00, 3}, {0xD160, 3}}));
}

TEST_F(Ov3640Test, StuckFocusFirmwareIsRestarted) {
  // With the focus firmware stuck, the five usual writes are followed by a restart sequence. The
  // final register 0x3F00 ends at 3.
  camera->State()->focusStuck = 1;
  EXPECT_EQ(QEL_DoOV3640AF_Once(), 0);
  EXPECT_EQ(camera->Writes(), (Writes{{0xD160, 3}, {0x3F00, 2}, {0xD160, 3}, {0x3F00, 3},
                                      {0xD160, 3}, {0xD160, 1}, {0xD0B1, 0}, {0xD160, 3},
                                      {0x3F00, 2}, {0x3F00, 3}}));
  EXPECT_EQ(camera->Register(3, 0x3F00), 3);
}

TEST_F(Ov3640Test, CaptureHandOverWritesTheComputedExposure) {
  // 0x3002 and 0x3003 hold the high and low bytes of the preview exposure: 0x0100 is 256 lines.
  // The gain is zero.
  camera->Register(3, 0x3002) = 0x01;
  camera->Register(3, 0x3003) = 0x00;  // 256 lines
  camera->Register(3, 0x3001) = 0x00;
  camera->Register(3, 0x3013) = 0xFF;
  camera->Register(1, 0xD153) = 0x0001;
  EXPECT_EQ(QEL_CaptureOV3640Before(480, 1536, 1, 1), 0);
  // Same inputs as the export call, with the 256 lines and gain 0 read from the sensor.
  CaptureExposureInput in{256, 0, 480, 1536, 1, 1, 0};
  CaptureExposure out{};
  ASSERT_TRUE(ComputeCaptureExposure(in, &out));
  // 0xFF becomes 0xFA, so bits 0 and 2 are cleared. The night-mode test below sets them again.
  EXPECT_EQ(camera->Register(3, 0x3013), 0xFA);
  EXPECT_EQ(camera->Register(3, 0x3002), (out.exposure >> 8) & 0xFF);
  EXPECT_EQ(camera->Register(3, 0x3003), out.exposure & 0xFF);
  EXPECT_EQ(camera->Register(3, 0x3001), out.gainCode);
  // Bit 0x2000 is set on top of the seeded 0x0001. The After call clears it again.
  EXPECT_EQ(camera->Register(1, 0xD153), 0x2001);
  EXPECT_EQ(camera->Register(0, 0xD160), 1);
  EXPECT_EQ(QEL_CaptureOV3640After(), 0);
  EXPECT_EQ(camera->Register(1, 0xD153), 0x0001);
}

// All exposure registers start at zero, so nothing is computed and neither exposure nor gain is
// written. The 0x2000 bit is still set.
TEST_F(Ov3640Test, ZeroPreviewExposureLeavesTheSensorValues) {
  camera->Register(3, 0x3001) = 0x05;
  EXPECT_EQ(QEL_CaptureOV3640Before(480, 1536, 1, 1), 0);
  for (const auto& w : camera->Writes()) {
    EXPECT_NE(w.first, 0x3002);
    EXPECT_NE(w.first, 0x3001);
  }
  EXPECT_EQ(camera->Register(1, 0xD153), 0x2000);
}

TEST_F(Ov3640Test, FailedStepEndsTheHandOver) {
  // Every value request fails, so the sequence stops at the first step, with that step's code and
  // no writes.
  camera->State()->valueFailures = qel::sim::kAllRequests;
  EXPECT_EQ(QEL_CaptureOV3640Before(480, 1536, 1, 1), -302);  // the first bank select
  camera->State()->valueFailures = 0;
  EXPECT_TRUE(camera->Writes().empty());
}

TEST_F(Ov3640Test, NightModeSequence) {
  camera->Register(3, 0x3014) = 0x00FF;
  camera->Register(3, 0x3013) = 0x0000;
  camera->Register(3, 0x302D) = 0x12;
  EXPECT_EQ(QEL_CaptureOV3640NightMode(-1), 0);  // a negative pause does not hang
  EXPECT_EQ(camera->Register(3, 0x3014), 0x00FF);
  EXPECT_EQ(camera->Register(3, 0x3013), 0x0005);
  EXPECT_EQ(camera->Register(3, 0x302D), 0);
  // 0x3014 ends at 0x00FF, but its second write cleared bit 3 (0xF7) in between.
  EXPECT_EQ(camera->Writes()[1], (std::pair<uint16_t, uint16_t>{0x3014, 0x00F7}));
}

TEST(CaptureExposureTest, BandsOfTheEdgeCase) {
  // Each call passes two flags and a line count; the results are the band lengths in lines that
  // the table's arithmetic divides by.
  EXPECT_EQ(BandLines(1, 0, 480), 154u);
  EXPECT_EQ(BandLines(1, 0, 1536), 196u);
  EXPECT_EQ(BandLines(0, 1, 768), 117u);
  EXPECT_EQ(BandLines(0, 0, 1200), 56u);
  EXPECT_EQ(BandLines(0, 1, 1201), 58u);
}

TEST(CaptureExposureTest, Table) {
  struct Case {
    CaptureExposureInput in;
    uint32_t exposure, gainCode;
  } cases[] = {
      // X = 16 * 2 * 256 * 196 / 154 = 10426; L = 196 * (10426 / 3136) = 588; Q = 17.
      {{256, 0x00, 480, 1536, 1, 1, 0}, 588, 1},
      // Gain bits 4 and 5 double E twice; gain 0x3F: X = 31 * 2 * 1024 * 196 / 154 = 80802,
      // L = 196 * (80802 / 3136) = 4900, capped to 196 * (779 / 196) = 588; Q = 137, so the
      // code is ((137 / 8) - 16) | 0x70.
      {{256, 0x3F, 480, 1536, 1, 1, 0}, 588, 0x71},
      // A tiny exposure: L from X / 16.
      {{1, 0x00, 480, 480, 1, 1, 0}, 1, 0},
  };
  // Each case must give a result; then the exposure and the gain code are compared.
  for (const Case& c : cases) {
    CaptureExposure out{};
    ASSERT_TRUE(ComputeCaptureExposure(c.in, &out));
    EXPECT_EQ(out.exposure, c.exposure);
    EXPECT_EQ(out.gainCode, c.gainCode);
  }
}

TEST(CaptureExposureTest, ZeroExposureHasNoResult) {
  CaptureExposure out{7, 7};
  // A zero preview exposure returns false and leaves the output as it was (7 here).
  EXPECT_FALSE(ComputeCaptureExposure({0, 0x0F, 480, 1536, 1, 1, 1}, &out));
  EXPECT_EQ(out.exposure, 7u);
}

TEST(CaptureExposureTest, LargeValuesDoNotOverflow) {
  // 32-bit arithmetic would wrap: 31 * 2 * (65535 * 16) * 235 overflows 2^32.
  CaptureExposure out{};
  ASSERT_TRUE(ComputeCaptureExposure({65535, 0xFF, 1536, 1536, 1, 1, 1}, &out));
  EXPECT_EQ(out.exposure, 705u);  // 235 * (779 / 235)
  // Gain 0xFF at 1536 gives the largest code, 0x7F.
  EXPECT_EQ(out.gainCode, 0x7Fu);
}

}  // namespace
