// The JPEG snapshot save under GDI+: real files, read back with GDI+ for size, orientation and
// colour; failures reported and no file replaced.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "snapshot_jpeg.h"

namespace {

// Each test starts GDI+ and makes its own temporary folder, named from the process id and tick
// count. TearDown deletes the files in it, removes the folder and shuts GDI+ down with the token
// SetUp saved.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&m_token, &input, nullptr), Gdiplus::Ok);
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    m_folder = std::wstring(temp) + L"qel_snapshot_" + std::to_wstring(GetCurrentProcessId()) +
               L"_" + std::to_wstring(GetTickCount());
    // CreateDirectoryW fails if the folder already exists, and the assertion then stops the test.
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
  }
  void TearDown() override {
    WIN32_FIND_DATAW data;
    // Only plain files are deleted. RemoveDirectoryW then fails if a subfolder is left.
    HANDLE find = FindFirstFileW((m_folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          DeleteFileW((m_folder + L"\\" + data.cFileName).c_str());
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(m_folder.c_str());
    Gdiplus::GdiplusShutdown(m_token);
  }

  std::wstring Prefix(const wchar_t* name) const { return m_folder + L"\\" + name; }

  static bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // A bottom-up picture: the upper half of the upright image red, the lower half blue, and a
  // green column at the left edge.
  static std::vector<uint8_t> Picture(int32_t width, int32_t height, int bpp) {
    // Rows are padded to a multiple of 4 bytes: 642 * 3 = 1926 becomes 1928, and 64 * 3 = 192
    // stays.
    const size_t stride = (static_cast<size_t>(width) * bpp + 3) & ~size_t{3};
    std::vector<uint8_t> p(stride * height, 0);
    for (int32_t row = 0; row < height; ++row) {
      // Row 0 is the bottom of the upright image. Bytes 0, 1 and 2 of a pixel are blue, green and
      // red, going by the colours SaveAndCheck expects.
      const int32_t uprightY = height - 1 - row;
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* px = &p[row * stride + static_cast<size_t>(x) * bpp];
        // The green column is the left eighth, x below 80 at width 640.
        if (x < width / 8) {
          px[1] = 255;
        } else if (uprightY < height / 2) {
          px[2] = 255;
        } else {
          px[0] = 255;
        }
      }
    }
    return p;
  }

  struct Loaded {
    UINT width = 0, height = 0;
    Gdiplus::Color at[3];  // upper middle, lower middle, left edge
  };

  // Leaves width and height zero if GDI+ cannot open the file, so the size checks fail.
  static Loaded Load(const std::wstring& path) {
    Loaded result;
    Gdiplus::Bitmap bitmap(path.c_str());
    if (bitmap.GetLastStatus() != Gdiplus::Ok) return result;
    result.width = bitmap.GetWidth();
    result.height = bitmap.GetHeight();
    const INT w = static_cast<INT>(result.width), h = static_cast<INT>(result.height);
    // Samples (3w/4, h/4) and (3w/4, 3h/4), right of the green column, and (w/32, h/2) inside it.
    // At 640x480 these are (480, 120), (480, 360) and (20, 240).
    bitmap.GetPixel(w * 3 / 4, h / 4, &result.at[0]);
    bitmap.GetPixel(w * 3 / 4, h * 3 / 4, &result.at[1]);
    bitmap.GetPixel(w / 32, h / 2, &result.at[2]);
    return result;
  }

  static void ExpectColour(const Gdiplus::Color& c, int r, int g, int b) {
    // The 24-level margin covers JPEG loss on these flat colours.
    const int tolerance = 24;
    EXPECT_NEAR(c.GetR(), r, tolerance);
    EXPECT_NEAR(c.GetG(), g, tolerance);
    EXPECT_NEAR(c.GetB(), b, tolerance);
  }

  void SaveAndCheck(int32_t width, int32_t height, int32_t is32Bit, int32_t resizeType,
                    UINT expectWidth, UINT expectHeight, const wchar_t* name) {
    const std::vector<uint8_t> picture = Picture(width, height, is32Bit ? 4 : 3);
    wchar_t fileName[MAX_PATH];
    const std::wstring prefix = Prefix(name);
    ASSERT_EQ(SaveJpegSnapshot(prefix.c_str(), width, fileName, MAX_PATH, picture.data(), height,
                               is32Bit, resizeType),
              kSnapshotSaved);
    // The saver names the file by appending "jpg" to the prefix.
    EXPECT_EQ(std::wstring(fileName), prefix + L"jpg");
    ASSERT_TRUE(Exists(fileName));
    const Loaded loaded = Load(fileName);
    EXPECT_EQ(loaded.width, expectWidth);
    EXPECT_EQ(loaded.height, expectHeight);
    ExpectColour(loaded.at[0], 255, 0, 0);  // upright: red above
    ExpectColour(loaded.at[1], 0, 0, 255);  // blue below
    ExpectColour(loaded.at[2], 0, 255, 0);  // green on the left, not mirrored
  }

  ULONG_PTR m_token = 0;
  std::wstring m_folder;
};

// The lookup returns -1 for a case-changed or unknown type and leaves the CLSID as it was.
TEST_F(SnapshotTest, FindsTheJpegEncoderByExactMimeType) {
  CLSID clsid{};
  EXPECT_GE(FindEncoderClsid(L"image/jpeg", &clsid), 0);
  EXPECT_NE(clsid, CLSID{});
  CLSID untouched{};
  untouched.Data1 = 0x12345678;
  CLSID probe = untouched;
  EXPECT_EQ(FindEncoderClsid(L"IMAGE/JPEG", &probe), -1);
  EXPECT_EQ(FindEncoderClsid(L"image/no-such-type", &probe), -1);
  EXPECT_EQ(probe, untouched);
}

TEST_F(SnapshotTest, Vga24BitIsUpright) { SaveAndCheck(640, 480, 0, 0, 640, 480, L"Snapshot000."); }

TEST_F(SnapshotTest, PaddedRowsOf642Pixels) {
  SaveAndCheck(642, 480, 0, 0, 642, 480, L"Snapshot001.");
}

TEST_F(SnapshotTest, ThirtyTwoBitPicture) { SaveAndCheck(320, 240, 1, 0, 320, 240, L"Rgb32."); }

// Resize type 2 gives 2592x1944, 1 gives 1600x1200, and 5 keeps 640x480.
TEST_F(SnapshotTest, ResizeTypes) {
  SaveAndCheck(640, 480, 0, 2, 2592, 1944, L"Resize2.");
  SaveAndCheck(640, 480, 0, 1, 1600, 1200, L"Resize1.");
  SaveAndCheck(640, 480, 0, 5, 640, 480, L"Resize5.");
}

// With no dot, "jpg" is appended straight on, giving "NoDotjpg".
TEST_F(SnapshotTest, PrefixWithoutDot) {
  const std::vector<uint8_t> picture = Picture(64, 48, 3);
  wchar_t fileName[MAX_PATH];
  const std::wstring prefix = Prefix(L"NoDot");
  ASSERT_EQ(SaveJpegSnapshot(prefix.c_str(), 64, fileName, MAX_PATH, picture.data(), 48, 0, 0),
            kSnapshotSaved);
  EXPECT_EQ(std::wstring(fileName), prefix + L"jpg");
  EXPECT_TRUE(Exists(prefix + L"jpg"));
}

// A 4-byte file sits at the target name. The save must return kSnapshotFileExists and leave its
// size at 4.
TEST_F(SnapshotTest, NeverReplacesAnExistingFile) {
  const std::wstring path = Prefix(L"Taken.") + L"jpg";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "keep", 4, &written, nullptr);
  CloseHandle(h);
  const std::vector<uint8_t> picture = Picture(64, 48, 3);
  wchar_t fileName[MAX_PATH];
  EXPECT_EQ(SaveJpegSnapshot(Prefix(L"Taken.").c_str(), 64, fileName, MAX_PATH, picture.data(),
                             48, 0, 0),
            kSnapshotFileExists);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes));
  EXPECT_EQ(attributes.nFileSizeLow, 4u);
}

// A missing folder returns kSnapshotWriteFailed and leaves no file. A null picture or zero width
// returns kSnapshotBadArguments, and no file appears for the null case.
TEST_F(SnapshotTest, FailedSaveIsReportedAndLeavesNoFile) {
  const std::vector<uint8_t> picture = Picture(64, 48, 3);
  wchar_t fileName[MAX_PATH];
  const std::wstring prefix = m_folder + L"\\missing-folder\\Snapshot000.";
  EXPECT_EQ(SaveJpegSnapshot(prefix.c_str(), 64, fileName, MAX_PATH, picture.data(), 48, 0, 0),
            kSnapshotWriteFailed);
  EXPECT_FALSE(Exists(prefix + L"jpg"));
  EXPECT_EQ(SaveJpegSnapshot(Prefix(L"Null.").c_str(), 64, fileName, MAX_PATH, nullptr, 48, 0, 0),
            kSnapshotBadArguments);
  EXPECT_EQ(SaveJpegSnapshot(Prefix(L"Empty.").c_str(), 0, fileName, MAX_PATH, picture.data(), 48,
                             0, 0),
            kSnapshotBadArguments);
  EXPECT_FALSE(Exists(Prefix(L"Null.") + L"jpg"));
}

TEST_F(SnapshotTest, NameLongerThanItsBufferIsRefused) {
  const std::vector<uint8_t> picture = Picture(64, 48, 3);
  const std::wstring prefix = Prefix(L"Snap.");
  // The prefix, "jpg" and the terminating null.
  const size_t needed = prefix.size() + 3 + 1;
  std::vector<wchar_t> buffer(needed + 8, L'#');
  // A buffer one short is refused: its first entry becomes null, nothing at or after needed - 1 is
  // written, and no file is made.
  EXPECT_EQ(SaveJpegSnapshot(prefix.c_str(), 64, buffer.data(), needed - 1, picture.data(), 48, 0,
                             0),
            kSnapshotNameTooLong);
  EXPECT_EQ(buffer[0], L'\0');
  for (size_t i = needed - 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], L'#') << i;
  EXPECT_FALSE(Exists(prefix + L"jpg"));
  // Exactly enough room.
  EXPECT_EQ(SaveJpegSnapshot(prefix.c_str(), 64, buffer.data(), needed, picture.data(), 48, 0, 0),
            kSnapshotSaved);
  EXPECT_EQ(std::wstring(buffer.data()), prefix + L"jpg");
  // With exactly needed entries, the name and its null fit and buffer[needed] stays '#'.
  EXPECT_EQ(buffer[needed], L'#');
}

}  // namespace
