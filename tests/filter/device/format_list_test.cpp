// Format lists, media types and stream capabilities built from the physical camera's formats.
#include <gtest/gtest.h>

#include "format_list.h"
#include "video_device.h"

using namespace tandro;

namespace {

// Builds a camera record with its fourcc stored as the compression. The frame interval and minimum
// interval are 333333 in 100-ns units, about 33.3 ms per frame.
FormatRecord Record(const GUID& subtype, DWORD fourcc, int w, int h, int bits) {
  FormatRecord r{};
  r.subtype = subtype;
  r.width = w;
  r.height = h;
  r.compression = static_cast<int32_t>(fourcc);
  r.bitCount = bits;
  r.interval = 333333;
  r.caps.MinFrameInterval = 333333;
  return r;
}

const DWORD kYuy2 = qel::dshow::MakeFourcc('Y', 'U', 'Y', '2');
const DWORD kMjpg = qel::dshow::MakeFourcc('M', 'J', 'P', 'G');

// Six records in a fixed order: three small YUY2 sizes, an MJPG 1280x720, a YUY2 wider than 640,
// and a YUY2 320x0 with no height. Each host rule is seen to keep or drop some of them.
std::vector<FormatRecord> Camera() {
  return {Record(MEDIASUBTYPE_YUY2, kYuy2, 160, 120, 16), Record(MEDIASUBTYPE_YUY2, kYuy2, 320, 240, 16),
          Record(MEDIASUBTYPE_YUY2, kYuy2, 640, 480, 16), Record(MEDIASUBTYPE_MJPG, kMjpg, 1280, 720, 24),
          Record(MEDIASUBTYPE_YUY2, kYuy2, 800, 600, 16), Record(MEDIASUBTYPE_YUY2, kYuy2, 320, 0, 16)};
}

// Reduces a list to its widths so whole lists compare as one vector.
std::vector<int> Widths(const std::vector<FormatRecord>& l) {
  std::vector<int> w;
  for (const auto& r : l) w.push_back(r.width);
  return w;
}

TEST(FormatList, HostRules) {
  // Every host: width above 159 and a height; a restricted host: YUY2 of width 1 to 640.
  EXPECT_EQ(Widths(FilterForHost(Camera(), false)), (std::vector<int>{0, 0, 160, 320, 640, 1280, 800}));
  // Both results start with two width-0 placeholders, even for an empty camera. Unrestricted, only
  // the height-0 record goes. Restricted, MJPG 1280 and the 800-wide YUY2 go, while the 320x0 YUY2
  // stays.
  EXPECT_EQ(Widths(FilterForHost(Camera(), true)), (std::vector<int>{0, 0, 160, 320, 640, 320}));
  EXPECT_EQ(Widths(FilterForHost({}, false)), (std::vector<int>{0, 0}));
}

TEST(FormatList, StillFormatsAreThePlaceholdersAndTheMjpgRecords) {
  auto capture = FilterForHost(Camera(), false);
  // Only the two placeholders and the MJPG record pass. An empty list gives an empty result with
  // no placeholders.
  EXPECT_EQ(Widths(StillFormatsFrom(capture)), (std::vector<int>{0, 0, 1280}));
  EXPECT_TRUE(StillFormatsFrom({}).empty());
}

TEST(FormatList, RecordFromACapabilityNeedsAVideoInfoHeader) {
  qel::dshow::MediaType mt;
  ASSERT_EQ(qel::dshow::BuildVideoInfoType(&mt, 640, 480, 16, kYuy2, 333333), S_OK);
  VIDEO_STREAM_CONFIG_CAPS caps{};
  FormatRecord r;
  // From a 640x480, 16-bit YUY2 type the record takes the width, the YUY2 code and name, and the
  // 333333 interval.
  ASSERT_TRUE(MakeFormatRecord(*mt, caps, &r));
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.code, kFormatYuy2);
  EXPECT_STREQ(r.name, L"YUY2");
  EXPECT_EQ(r.interval, 333333);
  // A format block of 10 bytes cannot hold a VIDEOINFOHEADER, so the record is refused.
  mt->cbFormat = 10;  // too short for the header
  EXPECT_FALSE(MakeFormatRecord(*mt, caps, &r));
}

TEST(FormatList, StreamCapsChecksIndexAndPointersFirst) {
  auto list = FilterForHost(Camera(), false);
  qel::dshow::MediaType current;
  ASSERT_EQ(BuildRecordType(list[2], &current), S_OK);
  VIDEO_STREAM_CONFIG_CAPS caps{};
  // A non-null sentinel shows the call clears the type pointer on a failed index as well as on
  // S_FALSE.
  AM_MEDIA_TYPE* mt = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(StreamCapsFromList(list, *current, -1, &mt, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
  EXPECT_EQ(mt, nullptr);
  // An index equal to the list size is one past the end and gives S_FALSE, not an error.
  EXPECT_EQ(StreamCapsFromList(list, *current, static_cast<int>(list.size()), &mt,
                               reinterpret_cast<BYTE*>(&caps)),
            S_FALSE);
  EXPECT_EQ(mt, nullptr);
  EXPECT_EQ(StreamCapsFromList(list, *current, 0, nullptr, reinterpret_cast<BYTE*>(&caps)), E_POINTER);
  EXPECT_EQ(StreamCapsFromList(list, *current, 0, &mt, nullptr), E_POINTER);
}

TEST(FormatList, StreamCapsIndexZeroAndTwoGiveTheSameRecord) {
  auto list = FilterForHost(Camera(), false);
  qel::dshow::MediaType current;
  // With list[3] (320x240) current, both index 0, a placeholder, and index 2 give the 160x120 YUY2
  // record. Its image size is 160*120*2 = 38400 bytes. Each returned type is freed with
  // DeleteMediaType.
  ASSERT_EQ(BuildRecordType(list[3], &current), S_OK);
  for (int index : {0, 2}) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(StreamCapsFromList(list, *current, index, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 160);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 160u * 120u * 2u);
    EXPECT_EQ(mt->subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
    qel::dshow::DeleteMediaType(mt);
  }
}

TEST(FormatList, FindRecordComparesSizeAndCompression) {
  auto list = FilterForHost(Camera(), false);
  // Indices count the two placeholders, so 640x480 YUY2 is at 4 and 1280x720 MJPG at 5. FindRecord
  // also needs the compression to match, while FindRecordBySize does not.
  EXPECT_EQ(FindRecord(list, 640, 480, kYuy2), 4);
  EXPECT_EQ(FindRecord(list, 640, 480, kMjpg), -1);
  EXPECT_EQ(FindRecordBySize(list, 1280, 720), 5);
}

// A type takes its record's bit count and image size; one whose subtype is not its compression's
// record's could never stream and is refused as such.
TEST(FormatList, NormaliseTakesTheRecordsSizesAndRefusesASubtypeThatIsNotTheRecords) {
  std::vector<FormatRecord> list = FilterForHost(Camera(), false);
  struct Case {
    GUID subtype;
    DWORD compression;
    int width, height;
    // Holds the record index on success; otherwise kSubtypeMismatch, or -1 when no record has that
    // size and compression.
    int result;  // the record's index, or the failure
  } cases[] = {
      {MEDIASUBTYPE_YUY2, kYuy2, 640, 480, FindRecord(list, 640, 480, kYuy2)},
      {MEDIASUBTYPE_MJPG, kMjpg, 1280, 720, FindRecord(list, 1280, 720, kMjpg)},
      {MEDIASUBTYPE_YUY2, kMjpg, 1280, 720, kSubtypeMismatch},
      {MEDIASUBTYPE_MJPG, kYuy2, 640, 480, kSubtypeMismatch},
      {MEDIASUBTYPE_YUY2, kYuy2, 1280, 720, -1},
  };
  for (const Case& c : cases) {
    qel::dshow::MediaType mt;
    ASSERT_EQ(qel::dshow::BuildVideoInfoType(&mt, c.width, c.height, 16, c.compression, 333333),
              S_OK);
    // The subtype is overwritten after the type is built, so it can disagree with the compression.
    mt->subtype = c.subtype;
    // The image size before the call, used to prove a refused type is left untouched.
    int before =
        static_cast<int>(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biSizeImage);
    int got = NormaliseToRecord(list, &mt);
    EXPECT_EQ(got, c.result) << c.width << "x" << c.height;
    const auto& b = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    if (got >= 0) {
      EXPECT_EQ(b.biSizeImage, RecordImageSize(list[static_cast<size_t>(got)]));
    } else {
      EXPECT_EQ(static_cast<int>(b.biSizeImage), before) << "a refused type was changed";
    }
  }
  // Maps the two failures to HRESULTs: a subtype mismatch becomes VFW_E_INVALIDMEDIATYPE, and no
  // record becomes E_INVALIDARG.
  EXPECT_EQ(NormaliseFailure(kSubtypeMismatch), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(NormaliseFailure(-1), E_INVALIDARG);
}

TEST(DeviceMatch, TextsAreSearchedCaseSensitivelyAndNoCameraTextsMatchNothing) {
  const std::wstring path = L"\\\\?\\usb#vid_1a2b&pid_3c4d&mi_00#7&1&0&0000#{6994ad05}\\global";
  // The search is case-sensitive and needs both texts to match, and empty texts match nothing.
  // "0000" occurs in the path but still fails as either id.
  EXPECT_TRUE(DevicePathMatches(path, L"1a2b", L"3c4d"));
  EXPECT_FALSE(DevicePathMatches(path, L"1A2B", L"3C4D"));
  EXPECT_FALSE(DevicePathMatches(path, L"", L""));
  EXPECT_FALSE(DevicePathMatches(path, L"0000", L"3c4d"));
  EXPECT_FALSE(DevicePathMatches(path, L"1a2b", L"0000"));
}

TEST(DeviceMatch, BlockTextsAreReadWithinTheirField) {
  wchar_t field[8] = {L'1', L'2', L'3', L'4', L'5', L'6', L'7', L'8'};  // no terminator
  // A field with no terminator gives at most 7 of its 8 characters. Otherwise the text stops at
  // the first zero, so the '9' after it is ignored.
  EXPECT_EQ(BoundedText(field, 8), L"1234567");
  wchar_t shortField[8] = {L'1', L'2', 0, L'9'};
  EXPECT_EQ(BoundedText(shortField, 8), L"12");
}

}  // namespace
