// The picture writer on buffers: every format and upscale type read back at its size and upright,
// names never replacing a file, refused formats and names that would not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_image.h"
#include "media_fixture.h"
#include "yuy2_to_rgb.h"

using namespace qel::utility;
using namespace media_test;

namespace {

// A bottom-up picture of the quadrant pattern, 32-bit or 24-bit.
std::vector<uint8_t> Bitmap(int width, int height, bool is32) {
  // The 32-bit picture comes from converting the YUY2 quadrant frame, four bytes a pixel; the
  // 24-bit one is built directly.
  if (!is32) return QuadrantRgb24(width, height);
  const std::vector<uint8_t> yuy2 = QuadrantYuy2(width, height);
  std::vector<uint8_t> rgb32(static_cast<size_t>(width) * height * 4);
  Yuy2ToRgb32(rgb32.data(), yuy2.data(), width, height, 0);
  return rgb32;
}

struct ImageCase {
  int format, upscale;
  bool is32;
  int width;
  const wchar_t* extension;
  int savedWidth, savedHeight;
};

// Upscale types 0 and 5 keep the 64x48 source, and types 1 to 4 save at 1600x1200, 2592x1944,
// 3200x2400 and 3840x2880. Formats 0, 1 and 2 give bmp, jpg and png. In the last case 66 pixels at
// 3 bytes is 198 bytes, padded to the 4-byte multiple 200, so the writer has to step rows by the
// stride.
const ImageCase kImageCases[] = {
    {0, 0, true, 64, L"bmp", 64, 48},        {1, 0, false, 64, L"jpg", 64, 48},
    {2, 0, true, 64, L"png", 64, 48},        {1, 1, false, 64, L"jpg", 1600, 1200},
    {2, 2, true, 64, L"png", 2592, 1944},    {0, 3, false, 64, L"bmp", 3200, 2400},
    {1, 4, true, 64, L"jpg", 3840, 2880},    {2, 5, false, 64, L"png", 64, 48},
    {0, 0, false, 66, L"bmp", 66, 48},  // 198-byte rows on a 200-byte stride
};

class FrameImageTest : public MediaTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(FrameImageTest, SavesUprightAtTheSizeOfTheUpscaleType) {
  const ImageCase& c = GetParam();
  const std::vector<uint8_t> bitmap = Bitmap(c.width, 48, c.is32);
  const std::wstring stem = Pictures() + L"\\picture.";
  std::wstring name;
  ASSERT_EQ(SaveFrameImage(stem, c.upscale, bitmap.data(), c.width, 48, c.format, c.is32 ? 1 : 0,
                           &name),
            kImageSaved);
  // The writer builds the name by appending the format's extension to the stem, which already ends
  // in a dot.
  EXPECT_EQ(name, stem + c.extension);
  const Picture saved = ReadImageFile(name);
  ASSERT_EQ(saved.width, c.savedWidth);
  ASSERT_EQ(saved.height, c.savedHeight);
  ExpectUpright(saved, 10);
}

INSTANTIATE_TEST_SUITE_P(FormatsAndSizes, FrameImageTest, ::testing::ValuesIn(kImageCases));

using FrameImageRefusals = MediaTest;

// The file is made first with CREATE_NEW and closed at the end of the block, so the writer meets a
// finished file of the same name.
TEST_F(FrameImageRefusals, AnExistingFileIsNeverReplaced) {
  const std::wstring stem = Pictures() + L"\\taken.";
  const std::string kept = "earlier picture";
  {
    UniqueHandle file(CreateFileW((stem + L"png").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.Get(), kept.data(), static_cast<DWORD>(kept.size()), &written,
                          nullptr));
  }
  const std::vector<uint8_t> bitmap = Bitmap(32, 32, true);
  // Starts non-empty so the test can see the writer clear the name when it refuses.
  std::wstring name = L"stale";
  // Format 2 over the stem gives the existing "taken.png".
  EXPECT_EQ(SaveFrameImage(stem, 0, bitmap.data(), 32, 32, 2, 1, &name), kImageFileExists);
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(ReadWholeFile(stem + L"png"), kept);
}

TEST_F(FrameImageRefusals, FormatsOutsideZeroToTwoWriteNothing) {
  const std::vector<uint8_t> bitmap = Bitmap(32, 32, true);
  for (int format : {-1, 3, 100}) {
    std::wstring name = L"stale";
    EXPECT_EQ(SaveFrameImage(Pictures() + L"\\bad.", 0, bitmap.data(), 32, 32, format, 1, &name),
              kImageBadFormat);
    EXPECT_TRUE(name.empty());
  }
  EXPECT_TRUE(FilesIn(Pictures()).empty());
  // The extension lookup has no entry past 2 either.
  EXPECT_EQ(SnapshotExtension(3), nullptr);
}

TEST_F(FrameImageRefusals, ANameLongerThanThePathBufferIsRefusedNotCut) {
  const std::vector<uint8_t> bitmap = Bitmap(32, 32, true);
  std::wstring stem = Pictures() + L"\\";
  // After the append the stem holds kSnapshotPathCapacity - 4 characters; the dot and "png" bring
  // the name to exactly the capacity, which leaves no room for the terminator.
  stem.append(kSnapshotPathCapacity - stem.size() - 4, L'x');
  stem += L".";  // stem + "png" is 260 characters: one too many with the NUL
  std::wstring name;
  EXPECT_EQ(SaveFrameImage(stem, 0, bitmap.data(), 32, 32, 2, 1, &name), kImageNameTooLong);
  EXPECT_TRUE(FilesIn(Pictures()).empty());
}

// A null pixel pointer, a zero width and a negative height are each refused before any file is
// made.
TEST_F(FrameImageRefusals, PicturesWithoutPixelsOrSize) {
  const std::vector<uint8_t> bitmap = Bitmap(32, 32, true);
  std::wstring name;
  const std::wstring stem = Pictures() + L"\\none.";
  EXPECT_EQ(SaveFrameImage(stem, 0, nullptr, 32, 32, 1, 1, &name), kImageBadArguments);
  EXPECT_EQ(SaveFrameImage(stem, 0, bitmap.data(), 0, 32, 1, 1, &name), kImageBadArguments);
  EXPECT_EQ(SaveFrameImage(stem, 0, bitmap.data(), 32, -4, 1, 1, &name), kImageBadArguments);
  EXPECT_TRUE(FilesIn(Pictures()).empty());
}

}  // namespace
