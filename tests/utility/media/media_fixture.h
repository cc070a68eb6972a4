// What the renderer, snapshot and still tests share: GDI+ for the process, the pictures folder
// redirected to a fresh test folder, frames with a quadrant pattern, a window to draw into, and
// reading pictures back from windows and files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_process.h"

namespace media_test {

// Four grey quadrants whose places tell upright, mirrored, flipped and turned apart.
enum Quadrant { kTopLeft, kTopRight, kBottomLeft, kBottomRight };
inline constexpr uint8_t kQuadrantLuma[4] = {50, 100, 150, 200};
// The grey a luma value becomes through the BT.601 converters.
int GreyOf(uint8_t luma);

// Packed YUY2, top row first.
std::vector<uint8_t> QuadrantYuy2(int width, int height);
// A bottom-up RGB24 DIB (rows padded to 4 bytes) of the same picture, greys as the converters give.
std::vector<uint8_t> QuadrantRgb24(int width, int height);
// The YUY2 picture as a baseline JPEG.
std::vector<uint8_t> QuadrantJpeg(int width, int height);

// A picture read back: top-down, blue, green, red per pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;
  int Grey(int x, int y) const;  // the mean of blue, green and red
  // The grey at the centre of a quadrant.
  int QuadrantGrey(Quadrant q) const;
};
Picture ReadWindow(HWND window);
// Through GDI+; width 0 when the file cannot be read.
Picture ReadImageFile(const std::wstring& path);

// Which quadrant's grey lies where: upright, or turned by 180 degrees.
void ExpectUpright(const Picture& p, int tolerance);
void ExpectTurned(const Picture& p, int tolerance);

// A visible pop-up window of the calling thread, destroyed with the object.
class TestWindow {
 public:
  TestWindow(int width, int height);
  ~TestWindow();
  HWND Get() const { return window_; }
  // Dispatches the thread's waiting messages.
  static void Pump();

 private:
  HWND window_ = nullptr;
};

// GDI+ started once for the test program; the pictures folder redirected to an empty folder of
// its own for each test (no trailing backslash), and put back afterwards.
class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::wstring& Pictures() const { return pictures_; }
  // Points the pictures folder somewhere else for the rest of the test.
  void PointPicturesAt(const std::wstring& folder);
  // The files directly in a folder (names only), sorted.
  static std::vector<std::wstring> FilesIn(const std::wstring& folder);

 private:
  TempFolder folder_;
  std::wstring pictures_;
  std::wstring saved_;
  bool hadValue_ = false;
};

std::wstring Widen(const std::string& s);
std::string Narrow(const std::wstring& s);
bool FileExists(const std::wstring& path);

}  // namespace media_test
