// The VGA build's own parts, linked from its module's objects: its capture format rule, and the
// page callbacks that reach the camera through the register setters.
#include "vga_sensor_camera.h"

#include "control_callbacks.h"
#include "format_list.h"

namespace tandro::test {
namespace {

using Strings = std::vector<std::string>;

// Builds a format record with only its subtype and size set; the braces leave every other field
// zeroed.
FormatRecord Record(const GUID& subtype, int32_t width, int32_t height) {
  FormatRecord r{};
  r.subtype = subtype;
  r.width = width;
  r.height = height;
  return r;
}

TEST(VgaFormatRule, OnlyYuy2UpTo640PixelsWideFollowsThePlaceholders) {
  const std::vector<FormatRecord> camera = {
      Record(MEDIASUBTYPE_YUY2, 160, 120), Record(MEDIASUBTYPE_YUY2, 640, 480),
      Record(MEDIASUBTYPE_YUY2, 641, 480), Record(MEDIASUBTYPE_YUY2, 800, 600),
      Record(MEDIASUBTYPE_MJPG, 640, 480), Record(MEDIASUBTYPE_RGB24, 320, 240),
      Record(MEDIASUBTYPE_YUY2, 0, 0),     Record(MEDIASUBTYPE_YUY2, 320, 240)};
  // Traced from the expected sizes, the rule puts two 0x0 placeholders first, then keeps the YUY2
  // records at most 640 wide in camera order (160x120, 640x480, 320x240). It drops 641x480,
  // 800x600, MJPG, RGB24 and the camera's own 0x0 record.
  std::vector<FormatRecord> list = FilterForVga(camera);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (const FormatRecord& r : list) sizes.emplace_back(r.width, r.height);
  EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{
                       {0, 0}, {0, 0}, {160, 120}, {640, 480}, {320, 240}}));
  // With no camera formats, only the two placeholders remain.
  EXPECT_EQ(FilterForVga({}).size(), 2u);
}

using VgaCallbacks = VgaSensorCamera;

// The pages' set callbacks program the registers and remember the values; the getters still read
// the camera's ranges.
TEST_F(VgaCallbacks, ThePagesSetCallbacksProgramTheRegisters) {
  qelp::ProcAmpCallbacks p = BuildProcAmpCallbacks(controls, stored);
  qelp::CameraControlCallbacks c = BuildCameraControlCallbacks(controls, stored);
  ASSERT_TRUE(p.SetBrightness && p.SetHue && p.SetPowerLineFrequency && c.SetLowLightCompensation);
  // Both marks are taken before the setters run, so Accesses and Calls report only what these
  // calls did.
  uint32_t mark = JournalMark();
  uint32_t calls = CallMark();
  p.SetBrightness(7);
  p.SetHue(-3);
  // Each set first selects bank 0 through D160; the hue set then writes three registers.
  EXPECT_EQ(Strings({"w D160=0000", "w F567=00F0", "w D160=0000", "w F560=00E5", "w F561=007D",
                     "w F562=0001"}),
            Accesses(mark));
  EXPECT_EQ(Strings{}, Calls(calls, true)) << "no control of the camera's own was set";
  EXPECT_EQ(7, stored.procAmp[kBrightness]);
  mark = JournalMark();
  // SetExposure may be missing, so it is called only when present. The check looks only at the
  // last three accesses: the low-light set selects bank 3, reads 0015 and writes it back changed.
  if (c.SetExposure) c.SetExposure(-4);
  c.SetLowLightCompensation(1);
  Strings accesses = Accesses(mark);
  EXPECT_EQ(Strings({"w D160=0003", "r 0015=0042", "w 0015=00B6"}),
            Strings(accesses.end() - 3, accesses.end()));
  int32_t mn = 0, mx = 0, st = 0, df = 0, cur = 0, fl = 0;
  // The getter reports the camera's own range (min 1, max 2, step 1, default 2, current 2, flags
  // 2), not the stored value.
  p.GetPowerLineFrequency(&mn, &mx, &st, &df, &cur, &fl);
  EXPECT_EQ(std::vector<int32_t>({1, 2, 1, 2, 2, 2}), std::vector<int32_t>({mn, mx, st, df, cur, fl}));
}

}  // namespace
}  // namespace tandro::test
