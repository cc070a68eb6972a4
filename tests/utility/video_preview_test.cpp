// The preview through the video exports, end to end: the simulated cameras in the device list,
// the library's graph drawing into a window of the test, the window's pixels read back.
#include <gtest/gtest.h>

#include <string>

#include "qel_utility.h"
#include "video_world.h"

using namespace utility_test;
using media_test::Picture;

namespace {

// The simulated camera's bars, left to right, as which of red, green and blue are high.
struct Rgb {
  bool r, g, b;
};
constexpr Rgb kBars[8] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                          {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

Rgb At(const Picture& p, int x, int y) {
  const uint8_t* px = &p.bgr[(static_cast<size_t>(y) * p.width + x) * 3];
  return {px[2] > 128, px[1] > 128, px[0] > 128};
}

bool Same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool Grey(Rgb a) { return a.r == a.g && a.g == a.b; }

// Upright: bars in order on the middle row, the counter band (black or white cells) at the top
// over the cyan bar. Turned: bars reversed and the band at the bottom.
void ExpectPattern(const Picture& p, bool turned) {
  ASSERT_GT(p.width, 0);
  for (int bar = 0; bar < 8; ++bar) {
    const int x = (2 * bar + 1) * p.width / 16;
    const int shown = turned ? 7 - bar : bar;
    EXPECT_TRUE(Same(At(p, x, p.height / 2), kBars[shown])) << "bar " << bar;
  }
  const int cyanX = turned ? p.width - 1 - 5 * p.width / 16 : 5 * p.width / 16;
  const int bandY = turned ? p.height - 5 : 4, barY = turned ? 4 : p.height - 5;
  EXPECT_TRUE(Grey(At(p, cyanX, bandY))) << "counter band";
  EXPECT_TRUE(Same(At(p, cyanX, barY), kBars[2])) << "cyan bar";
}

class VideoPreviewTest : public VideoTest {
 protected:
  // Opens the camera by name with the preview format index; the window follows the format.
  int32_t Open(const std::wstring& name, int32_t previewIndex, HWND window) {
    return OpenByName(name, previewIndex, window);
  }
};

// Preview list indexes of the simulated 3 MP camera at 320x240 by kind.
struct FormatCase {
  const char* name;
  int32_t index;
};
constexpr FormatCase kFormats[] = {{"YUY2", 2}, {"MJPG", 14}, {"RGB24", 26}};

TEST_F(VideoPreviewTest, FramesAreDrawnUprightAndTurnedInEveryFormat) {
  auto camera = PlugCamera(L"5678", L"7&7e571001&0&0000");
  media_test::TestWindow window(64, 64);
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(Open(L"Varo Sim Camera 5678", f.index, window.Get()), 0);
    char name[260] = {};
    int32_t w = 0, h = 0;
    ASSERT_EQ(QEL_QueryPreviewFormatInfo(f.index, &w, &h, name), 0);
    EXPECT_STREQ(name, f.name);
    PumpFor(1500);
    Picture upright = media_test::ReadWindow(window.Get());
    EXPECT_EQ(upright.width, 320);  // the renderer sized the window to the frame
    EXPECT_EQ(upright.height, 240);
    ExpectPattern(upright, false);

    ASSERT_EQ(QEL_SetMirrorFlip(1), 0);
    PumpFor(800);
    ExpectPattern(media_test::ReadWindow(window.Get()), true);
    QEL_DestoryDeviceObject();
  }
}

TEST_F(VideoPreviewTest, FrameRateIsTheCameras) {
  auto camera = PlugCamera(L"5678", L"7&7e571002&0&0000");
  media_test::TestWindow window(64, 64);
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", 2, window.Get()), 0);
  int32_t fps = -1;
  ASSERT_EQ(QEL_QueryFPSInformation(&fps), 0);
  EXPECT_EQ(fps, 0);  // nothing counted yet
  ASSERT_EQ(QEL_CountFPS(1), 0);
  PumpFor(3500);
  ASSERT_EQ(QEL_QueryFPSInformation(&fps), 0);
  // 320x240 runs at 30 frames a second; Wine's scheduling under load takes some.
  EXPECT_GE(fps, 15);
  EXPECT_LE(fps, 35);
}

TEST_F(VideoPreviewTest, FormatChangesReachTheWindow) {
  auto camera = PlugCamera(L"5678", L"7&7e571003&0&0000");
  media_test::TestWindow window(64, 64);
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", 0, window.Get()), 0);
  PumpFor(800);
  Picture p = media_test::ReadWindow(window.Get());
  EXPECT_EQ(p.width, 160);

  ASSERT_EQ(QEL_ChangePreviewFormatByIdx(28), 0);  // RGB24 640x480
  PumpFor(1500);
  p = media_test::ReadWindow(window.Get());
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  ExpectPattern(p, false);

  ASSERT_EQ(QEL_ChangePreviewFormatBySize(352, 288), 0);  // the first of that size: YUY2
  PumpFor(1500);
  p = media_test::ReadWindow(window.Get());
  EXPECT_EQ(p.width, 352);
  EXPECT_EQ(p.height, 288);
  ExpectPattern(p, false);

  // A size no capability has is refused and changes nothing.
  ASSERT_EQ(QEL_ChangePreviewFormatBySize(333, 222), -4);
  PumpFor(800);
  EXPECT_EQ(media_test::ReadWindow(window.Get()).width, 352);
}

TEST_F(VideoPreviewTest, CameraWithoutStillPinPreviews) {
  auto camera = PlugCamera(L"5679", L"7&7e571004&0&0000");
  media_test::TestWindow window(64, 64);
  int32_t v = 0, a = 0, p = 0, s = 0;
  ASSERT_NE(QEL_CreateVideoRenderByIndex(0, 0, 0, 0, &v, &a, &p, &s, window.Get()), 1);
  const int index = VideoIndexOf(L"Varo Sim Camera 5679", v);
  ASSERT_GE(index, 0);
  s = -7;
  const int32_t result = QEL_CreateVideoRenderByIndex(index, 0, 2, 0, &v, &a, &p, &s, window.Get());
  EXPECT_LT(result, 0);  // the still pin search's failure
  EXPECT_EQ(s, 0);
  EXPECT_EQ(p, 20);  // VGA: 4 kinds x 5 sizes
  PumpFor(1500);
  ExpectPattern(media_test::ReadWindow(window.Get()), false);
  // The stop's rebuild reports what the rebuild gave, the preview running all the same.
  EXPECT_EQ(QEL_StopCapture(), result);
  PumpFor(1500);
  ExpectPattern(media_test::ReadWindow(window.Get()), false);
}

}  // namespace
