// Snapshots and stills through the video exports, end to end: files in the day's folder under
// the redirected pictures folder, the recording stand-in of the shell's "open", and the files
// read back.
#include <gtest/gtest.h>

#include <string>

#include "debug_output_reader.h"
#include "qel_utility.h"
#include "shell_redirect.h"
#include "test_process.h"
#include "video_world.h"

using namespace utility_test;

namespace {

// Returns "?" when the export fails, so a failure never matches an expected empty name or a real
// path. An empty result means the query succeeded but had no name to report.
std::wstring QueryName(int32_t (*query)(char*)) {
  char buffer[260] = {};
  if (query(buffer) != 0) return L"?";
  return media_test::Widen(buffer);
}

// The size check comes first so that s.size() - tail.size() cannot wrap. For example, "a.png" with
// ".png" compares from offset 1.
bool EndsWith(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// records_ holds the file in which the recording opener logs each shell "open". window_ is the
// preview target passed to every creation.
class VideoSnapshotTest : public VideoTest {
 protected:
  int32_t Open(const std::wstring& name, int32_t previewIndex) {
    return OpenByName(name, previewIndex, window_.Get());
  }
  media_test::TestWindow window_{64, 64};
  TempFolder records_;
};

TEST_F(VideoSnapshotTest, PreviewSnapshotIsWrittenNamedAndOpened) {
  auto camera = PlugCamera(L"5678", L"7&7e573001&0&0000");
  ScopedRecordingOpener opener(records_.Path() + L"opened.txt");
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", 2), 0);  // YUY2 320x240
  PumpFor(800);
  // Before any snapshot the query succeeds with an empty name, not "?".
  EXPECT_EQ(QueryName(QEL_QuerySnapshotImageName), L"");

  struct Case {
    int32_t format;
    const wchar_t* extension;
  } cases[] = {{0, L".bmp"}, {1, L".jpg"}, {2, L".png"}};
  std::wstring last;
  for (const Case& c : cases) {
    ASSERT_EQ(QEL_SetSnapshotFormat(c.format, 0), 0);
    ASSERT_EQ(QEL_SnapshotCurrentResolution(), 0);
    const std::wstring name = QueryName(QEL_QuerySnapshotImageName);
    SCOPED_TRACE(media_test::Narrow(name));
    // rfind with position 0 matches only at the start, so this checks that the file lies under the
    // redirected pictures folder.
    EXPECT_EQ(name.rfind(Pictures() + L"\\", 0), 0u);
    EXPECT_TRUE(EndsWith(name, c.extension));
    EXPECT_NE(name, last);  // never the same file twice
    last = name;
    const media_test::Picture p = media_test::ReadImageFile(name);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
  }
  // Pop-ups are on, so each of the three snapshots opens its file. The opens may arrive after the
  // snapshot returns, hence the wait of up to 10 seconds.
  const std::vector<std::wstring> opened = opener.WaitForOpened(3, 10000);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened.back(), last);
}

TEST_F(VideoSnapshotTest, PopUpsSwitchedOffOpenNothing) {
  auto camera = PlugCamera(L"5678", L"7&7e573002&0&0000");
  ScopedRecordingOpener opener(records_.Path() + L"opened.txt");
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", 2), 0);
  ASSERT_EQ(QEL_SnapshotDisablePopUpImage(1), 0);
  ASSERT_EQ(QEL_SnapshotCurrentResolution(), 0);
  ASSERT_EQ(QEL_StillPinSnapshot(), 0);
  EXPECT_TRUE(media_test::FileExists(QueryName(QEL_QuerySnapshotImageName)));
  EXPECT_TRUE(media_test::FileExists(QueryName(QEL_QueryStillSnapshotImageName)));
  // Gives any late open time to be recorded before checking that there were none.
  Sleep(1000);
  EXPECT_TRUE(opener.Opened().empty());
  // The raw snapshot does nothing.
  const std::wstring before = QueryName(QEL_QuerySnapshotImageName);
  // The raw snapshot reports success yet records no new name.
  EXPECT_EQ(QEL_SnapshotCurrentResolutionRaw(), 0);
  EXPECT_EQ(QueryName(QEL_QuerySnapshotImageName), before);
}

TEST_F(VideoSnapshotTest, StillIsTheStillPinsFormat) {
  auto camera = PlugCamera(L"5678", L"7&7e573003&0&0000");
  ScopedRecordingOpener opener(records_.Path() + L"opened.txt");
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", 2), 0);
  ASSERT_EQ(QEL_ChangeStillFormatByIdx(4), 0);  // YUY2 640x480
  // Format 2 is PNG, as the first test's table shows.
  ASSERT_EQ(QEL_SetSnapshotFormat(2, 0), 0);
  // The camera takes triggers once its pins stream again, a moment after the graph runs.
  PumpFor(800);
  ASSERT_EQ(QEL_StillPinSnapshot(), 0);
  const std::wstring name = QueryName(QEL_QueryStillSnapshotImageName);
  EXPECT_TRUE(EndsWith(name, L".png"));
  const media_test::Picture p = media_test::ReadImageFile(name);
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  const std::vector<std::wstring> opened = opener.WaitForOpened(1, 10000);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], name);
}

TEST_F(VideoSnapshotTest, NoStillPinGivesAFailureAndOpensNothing) {
  auto camera = PlugCamera(L"5679", L"7&7e573004&0&0000");
  ScopedRecordingOpener opener(records_.Path() + L"opened.txt");
  // The open reports the still pin search's failure, but the preview is built anyway.
  ASSERT_LT(Open(L"Varo Sim Camera 5679", 2), 0);  // the preview runs without a still chain
  EXPECT_LT(QEL_StillPinSnapshot(), 0);
  // The query itself succeeds; no still was ever named.
  EXPECT_EQ(QueryName(QEL_QueryStillSnapshotImageName), L"");
  Sleep(500);
  EXPECT_TRUE(opener.Opened().empty());
}

TEST_F(VideoSnapshotTest, MaxResolutionSnapshotTakesTheLargestPreviewSizeAndReturns) {
  auto camera = PlugCamera(L"5679", L"7&7e573005&0&0000");  // VGA: up to 640x480
  ASSERT_LT(Open(L"Varo Sim Camera 5679", 2), 0);
  ASSERT_EQ(QEL_SnapshotDisablePopUpImage(1), 0);
  ASSERT_EQ(QEL_SnapshotMaxResolution(300), 0);
  const media_test::Picture p = media_test::ReadImageFile(QueryName(QEL_QuerySnapshotImageName));
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  // The preview is back at its size.
  PumpFor(1000);
  RECT client{};
  GetClientRect(window_.Get(), &client);
  // Preview index 2 is 320x240, so the window returns to that width after the 640x480 snapshot.
  EXPECT_EQ(client.right, 320);

  ASSERT_EQ(QEL_SnapshotUserDefineResolution(352, 288, 300), 0);
  EXPECT_EQ(media_test::ReadImageFile(QueryName(QEL_QuerySnapshotImageName)).width, 352);
}

// The preview comes back by its stored index: an MJPG 320x240 preview is MJPG again afterwards,
// not the first format of that size (YUY2).
TEST_F(VideoSnapshotTest, AnotherSizeSnapshotRestoresThePreviewFormatByItsIndex) {
  auto camera = PlugCamera(L"5678", L"7&7e573006&0&0000");
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", 14), 0);  // MJPG 320x240
  ASSERT_EQ(QEL_SnapshotDisablePopUpImage(1), 0);
  PumpFor(500);
  // Started after the open, so only lines from the snapshot and the restore that follows are
  // scanned.
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  ASSERT_EQ(QEL_SnapshotUserDefineResolution(640, 480, 300), 0);
  EXPECT_EQ(media_test::ReadImageFile(QueryName(QEL_QuerySnapshotImageName)).width, 640);
  PumpFor(500);
  std::string last;
  // Keeps the last match, so the media type set by the final rebuild is the one checked.
  for (const DebugLine& line : reader.Lines()) {
    const size_t at = line.text.find("CGrabRenderer::SetMediaType : MEDIASUBTYPE_");
    // 43 is the length of the searched prefix. A line ending "...MEDIASUBTYPE_MJPG" yields "MJPG".
    if (at != std::string::npos) last = line.text.substr(at + 43, 4);
  }
  EXPECT_EQ(last, "MJPG") << "the preview came back in another format";
  RECT client{};
  GetClientRect(window_.Get(), &client);
  EXPECT_EQ(client.right, 320);
}

}  // namespace
