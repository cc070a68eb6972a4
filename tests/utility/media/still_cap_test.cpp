// The still capture driven directly with buffers: its COM face, the formats it refuses, stills of
// each subtype saved upright or turned (MJPEG as the camera's bytes), short buffers skipped, and
// requests that no trigger can serve.
#include <gtest/gtest.h>

#include "com_ptr.h"
#include "frame_image.h"
#include "grab_renderer.h"
#include "media_fixture.h"
#include "media_types.h"
#include "snapshot_folder.h"
#include "still_cap.h"
#include "take_snapshot.h"

using namespace qel::utility;
using namespace media_test;
using qel::dshow::MediaType;

namespace {

// Tests that drive StillCap directly through its grabber callback, with no graph. SetStillFormat
// fixes the frame layout, and a later SetStillFormat that fails keeps it. RequestStill hands out a
// ticket, and the next whole buffer passed to BufferCB answers it. StillAnswered then gives the
// result of the save, and LastStillFileName gives the file it wrote. Files go to the dated folder
// under Pictures as Snapshot plus a six-digit number, with the extension set by SetSnapshotFormat.
// Every accepted format here is 128 by 96, so a whole YUY2 frame is 128 * 96 * 2 bytes.
constexpr int kWidth = 128, kHeight = 96;

// Only ISampleGrabberCB and IUnknown are answered. A refused interface sets the out pointer back
// to null, and a null out pointer gives E_POINTER.
TEST(StillCapCom, AnswersItsOwnInterfacesOnlyAndIsNotCounted) {
  StillCap still;
  void* p = nullptr;
  EXPECT_EQ(still.QueryInterface(IID_ISampleGrabberCB, &p), S_OK);
  EXPECT_EQ(p, static_cast<ISampleGrabberCB*>(&still));
  EXPECT_EQ(still.QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(still.QueryInterface(IID_IBaseFilter, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(still.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(still.SampleCB(0, nullptr), E_NOTIMPL);
  // The object lives on the stack, so three Release calls must not free it. The SnapshotFormat
  // call after them shows it is still usable.
  for (int i = 0; i < 3; ++i) still.Release();  // nothing is freed
  // The default format is 1, which the table below saves as jpg.
  EXPECT_EQ(still.SnapshotFormat(), 1);
}

TEST(StillCapFormats, RefusesWhatItCannotSaveAndKeepsTheEarlierFormat) {
  StillCap still;
  BYTE byte = 0;
  // BufferCB refuses any buffer until a format has been accepted.
  EXPECT_EQ(still.BufferCB(0, &byte, 1), VFW_E_INVALIDMEDIATYPE);  // no format yet
  ASSERT_EQ(still.SetStillFormat(VideoType(Subtype::kYuy2, kWidth, kHeight).Get()), S_OK);
  MediaType audio = VideoType(Subtype::kYuy2, 64, 64);
  audio->majortype = MEDIATYPE_Audio;
  MediaType wave = VideoType(Subtype::kYuy2, 64, 64);
  wave->formattype = FORMAT_WaveFormatEx;
  MediaType shortBlock = VideoType(Subtype::kYuy2, 64, 64);
  shortBlock->cbFormat = 87;
  // Each refused type differs from an accepted 64 by 64 YUY2 type in one field: the major type,
  // the format type, the block size, a zero width, a negative height or a width of 20000.
  const MediaType refused[] = {audio,
                               wave,
                               shortBlock,
                               VideoType(Subtype::kYuy2, 0, 64),
                               VideoType(Subtype::kYuy2, 64, -64),
                               VideoType(Subtype::kYuy2, 20000, 64)};
  for (const MediaType& mt : refused) {
    EXPECT_EQ(still.SetStillFormat(mt.Get()), VFW_E_INVALIDMEDIATYPE);
  }
  EXPECT_EQ(still.SetStillFormat(nullptr), VFW_E_INVALIDMEDIATYPE);
  // None of the refusals, the null one included, replaced the 128 by 96 format set first.
  EXPECT_EQ(still.Width(), kWidth);
  EXPECT_EQ(still.Height(), kHeight);
}

class StillCapSaving : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // Resetting the still counter makes the first file of every test Snapshot000000.
    SetNextSnapshotNumber(SnapshotCounter::kStill, 0);
  }
  std::wstring Day() const { return Pictures() + L"\\" + DateFolderName(); }
  // Hands one buffer to the capture with a request pending; the result of the save.
  int32_t SaveOne(StillCap& still, std::vector<uint8_t> buffer) {
    // The request has to come before the buffer; a buffer with nothing pending is not saved (see
    // the last test). The result starts at -100, so an answer that never writes it shows up as a
    // mismatch.
    const int32_t ticket = still.RequestStill();
    EXPECT_EQ(still.BufferCB(0, buffer.data(), static_cast<LONG>(buffer.size())), S_OK);
    int32_t result = -100;
    EXPECT_TRUE(still.StillAnswered(ticket, &result));
    return result;
  }
};

// One saved still: the subtype fed in, the mirror, format and upscale settings, the expected
// extension and saved size, and whether the quadrants come out turned.
struct StillCase {
  Subtype subtype;
  int mirror, format, upscale;
  const wchar_t* extension;
  int savedWidth, savedHeight;
  bool turned;
};

class StillCapTable : public StillCapSaving, public ::testing::WithParamInterface<StillCase> {};

TEST_P(StillCapTable, SavesTheStillAsItsSettingsSay) {
  const StillCase& c = GetParam();
  StillCap still;
  ASSERT_EQ(still.SetStillFormat(VideoType(c.subtype, kWidth, kHeight).Get()), S_OK);
  still.SetMirrorMode(c.mirror);
  ASSERT_TRUE(still.SetSnapshotFormat(c.format));
  still.SetUpscaleType(c.upscale);
  // YUY2 cases get the YUY2 quadrant pattern; the RGB24 cases get the RGB24 one.
  const std::vector<uint8_t> buffer =
      c.subtype == Subtype::kYuy2 ? QuadrantYuy2(kWidth, kHeight) : QuadrantRgb24(kWidth, kHeight);
  ASSERT_EQ(SaveOne(still, buffer), 0);
  EXPECT_EQ(still.LastStillFileName(), Day() + L"\\Snapshot000000." + c.extension);
  const Picture saved = ReadImageFile(still.LastStillFileName());
  ASSERT_EQ(saved.width, c.savedWidth);
  ASSERT_EQ(saved.height, c.savedHeight);
  if (c.turned) {
    // A tolerance of 10 allows for colour conversion and JPEG loss.
    ExpectTurned(saved, 10);
  } else {
    ExpectUpright(saved, 10);
  }
}

// Format 0 saves bmp, 1 saves jpg and 2 saves png. Upscale 0 keeps 128 by 96, 1 gives 1600 by 1200
// and 2 gives 2592 by 1944. Mirror 2 turns a YUY2 still but leaves an RGB24 still upright.
INSTANTIATE_TEST_SUITE_P(
    Subtypes, StillCapTable,
    ::testing::Values(StillCase{Subtype::kYuy2, 0, 0, 0, L"bmp", kWidth, kHeight, false},
                      StillCase{Subtype::kYuy2, 2, 1, 0, L"jpg", kWidth, kHeight, true},
                      StillCase{Subtype::kYuy2, 0, 2, 2, L"png", 2592, 1944, false},
                      // RGB24 stills are never mirrored.
                      StillCase{Subtype::kRgb24, 2, 0, 0, L"bmp", kWidth, kHeight, false},
                      StillCase{Subtype::kRgb24, 0, 1, 1, L"jpg", 1600, 1200, false}));

// The library converts YUY2 and RGB24 (and keeps MJPEG as it came): a still of any other subtype
// would save a stale picture buffer. It is a failure, and no file is written.
TEST_F(StillCapSaving, AStillOfASubtypeNotConvertedIsAFailureWithoutAFile) {
  StillCap still;
  // SetStillFormat accepts I420, but saving it fails.
  ASSERT_EQ(still.SetStillFormat(VideoType(Subtype::kI420, kWidth, kHeight).Get()), S_OK);
  // 128 * 96 * 3 / 2 = 18432 bytes is a whole 4:2:0 frame, so the buffer is not skipped as short.
  std::vector<uint8_t> buffer(kWidth * kHeight * 3 / 2, 0x80);
  EXPECT_EQ(SaveOne(still, buffer), kImageNotConverted);
  EXPECT_TRUE(still.LastStillFileName().empty());
  EXPECT_TRUE(FilesIn(Day()).empty());
}

TEST_F(StillCapSaving, AnMjpegStillIsTheCamerasBytesWhateverTheSettings) {
  StillCap still;
  ASSERT_EQ(still.SetStillFormat(VideoType(Subtype::kMjpg, kWidth, kHeight).Get()), S_OK);
  // Mirror 2, png and upscale 4 are all ignored for MJPEG: the file is jpg and byte for byte the
  // buffer.
  still.SetMirrorMode(2);
  still.SetSnapshotFormat(2);
  still.SetUpscaleType(4);
  const std::vector<uint8_t> jpeg = QuadrantJpeg(kWidth, kHeight);
  ASSERT_EQ(SaveOne(still, jpeg), 0);
  EXPECT_EQ(still.LastStillFileName(), Day() + L"\\Snapshot000000.jpg");
  const std::string saved = ReadWholeFile(still.LastStillFileName());
  EXPECT_EQ(saved, std::string(jpeg.begin(), jpeg.end()));
}

TEST_F(StillCapSaving, ShortBuffersAreSkippedAndTheRequestWaitsForAWholeOne) {
  StillCap still;
  ASSERT_EQ(still.SetStillFormat(VideoType(Subtype::kYuy2, kWidth, kHeight).Get()), S_OK);
  const int32_t ticket = still.RequestStill();
  std::vector<uint8_t> frame = QuadrantYuy2(kWidth, kHeight);
  // Two bytes short of a frame, and then a null, empty buffer: both are skipped, and both still
  // return S_OK.
  EXPECT_EQ(still.BufferCB(0, frame.data(), static_cast<LONG>(frame.size() - 2)), S_OK);
  EXPECT_EQ(still.BufferCB(0, nullptr, 0), S_OK);
  EXPECT_TRUE(still.StillPending());
  // With a null result pointer, StillAnswered only reports whether the ticket has been answered.
  EXPECT_FALSE(still.StillAnswered(ticket, nullptr));
  EXPECT_TRUE(FilesIn(Day()).empty());
  // The first whole frame answers the waiting request and writes exactly one file.
  EXPECT_EQ(still.BufferCB(0, frame.data(), static_cast<LONG>(frame.size())), S_OK);
  int32_t result = -100;
  ASSERT_TRUE(still.StillAnswered(ticket, &result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(FilesIn(Day()).size(), 1u);
}

TEST_F(StillCapSaving, WithoutAVideoControlTheRequestStaysForTheNextStill) {
  StillCap still;
  ASSERT_EQ(still.SetStillFormat(VideoType(Subtype::kYuy2, kWidth, kHeight).Get()), S_OK);
  // A filter without IAMVideoControl: the library's own renderer.
  HRESULT hr = S_OK;
  // The renderer is built with a null first argument. The test uses it only as a filter that
  // TakeStillSnapshot cannot trigger.
  qel::dshow::ComPtr<CGrabRenderer> filter(new CGrabRenderer(nullptr, &hr));
  // No usable trigger, whether the filter lacks one or the filter or the capture is null, gives
  // kImageNoSource. It leaves the request pending and writes no file.
  EXPECT_EQ(TakeStillSnapshot(&still, filter.Get(), 100), kImageNoSource);
  EXPECT_EQ(TakeStillSnapshot(&still, nullptr, 100), kImageNoSource);
  EXPECT_EQ(TakeStillSnapshot(nullptr, filter.Get(), 100), kImageNoSource);
  EXPECT_TRUE(still.StillPending());
  EXPECT_TRUE(still.LastStillFileName().empty());
  std::vector<uint8_t> frame = QuadrantYuy2(kWidth, kHeight);
  // The pending request is served by the next buffer and saved as jpg, the default format.
  EXPECT_EQ(still.BufferCB(0, frame.data(), static_cast<LONG>(frame.size())), S_OK);
  EXPECT_EQ(still.LastStillFileName(), Day() + L"\\Snapshot000000.jpg");
}

TEST_F(StillCapSaving, AStillWithoutARequestIsConvertedButNotSaved) {
  StillCap still;
  ASSERT_EQ(still.SetStillFormat(VideoType(Subtype::kYuy2, kWidth, kHeight).Get()), S_OK);
  std::vector<uint8_t> frame = QuadrantYuy2(kWidth, kHeight);
  // The frame is accepted, but with nothing pending no file is written and no name is recorded.
  EXPECT_EQ(still.BufferCB(0, frame.data(), static_cast<LONG>(frame.size())), S_OK);
  EXPECT_TRUE(FilesIn(Day()).empty());
  EXPECT_TRUE(still.LastStillFileName().empty());
}

}  // namespace
