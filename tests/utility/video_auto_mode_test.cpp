// The two auto-mode snapshots through the exports, end to end: the OV3640's focus and exposure
// sequences around a preview snapshot of the simulated 3 MP camera (its register journal read
// back), the file in the day's folder and its one opening by the recording stand-in.
#include <windows.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "debug_output_reader.h"
#include "qel_utility.h"
#include "shell_redirect.h"
#include "test_process.h"
#include "video_world.h"

using namespace utility_test;

namespace {

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// What the sequences write when the capture exposure comes out as `exposure` lines with
// `gainCode`, from the sensor values that SetSensor leaves.
Writes AutoModeWrites(uint16_t exposure, uint16_t gainCode) {
  const Writes focusReset{{0xD160, 3}, {0x3F00, 8}, {0xD160, 3}};
  const Writes focusOnce{{0xD160, 3}, {0x3F00, 2}, {0xD160, 3}, {0x3F00, 3}, {0xD160, 3}};
  const Writes before{{0xD160, 1},
                      {0xD160, 3},
                      {0x3013, 0xFA},  // bits 0 and 2 cleared: frozen
                      {0xD160, 3},
                      {0xD160, 3},
                      {0x3002, static_cast<uint16_t>(exposure >> 8)},
                      {0x3003, static_cast<uint16_t>(exposure & 0xFF)},
                      {0x3001, gainCode},
                      {0xD160, 3},
                      {0xD160, 1},
                      {0xD153, 0x2001}};
  const Writes after{{0xD160, 1}, {0xD153, 0x0001}};
  const Writes night{{0xD160, 3}, {0x3014, 0x00F7}, {0x302D, 0}, {0x302E, 0},
                     {0xD160, 3}, {0x3013, 0x00FF}, {0xD160, 3}, {0x3014, 0x00FF}};
  Writes all;
  for (const Writes* part : {&focusReset, &focusOnce, &before, &after, &night, &focusReset})
    all.insert(all.end(), part->begin(), part->end());
  return all;
}

class VideoAutoModeTest : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    camera_ = PlugCamera(L"5678", L"7&7e574001&0&0000");
  }

  // The pool (device 0 is the camera) and the preview of the camera at 320x240 YUY2.
  int32_t OpenPoolAndPreview() {
    if (QEL_CreateDeviceObject() != 0) return -100;
    return OpenByName(L"Varo Sim Camera 5678", 2, window_.Get());
  }

  // Preview exposure 256 lines at gain 0, 50 Hz light, both sensor controls all ones; the
  // capture flag off.
  void SetSensor() {
    camera_->Register(1, 0xD02C) = 0x0000;
    camera_->Register(1, 0xD153) = 0x0001;
    camera_->Register(3, 0x3001) = 0x00;
    camera_->Register(3, 0x3002) = 0x01;
    camera_->Register(3, 0x3003) = 0x00;
    camera_->Register(3, 0x3013) = 0x00FF;
    camera_->Register(3, 0x3014) = 0x00FF;
    camera_->Register(3, 0x302D) = 0x12;
    camera_->Register(3, 0x302E) = 0x34;
  }

  // The sensor as the sequences leave it: the capture flag off again, night mode's values, the
  // focus reset taken, the bank of the last sequence.
  void ExpectSensorAfterward() {
    EXPECT_EQ(camera_->Register(1, 0xD153), 0x0001);
    EXPECT_EQ(camera_->Register(3, 0x3013), 0x00FF);
    EXPECT_EQ(camera_->Register(3, 0x3014), 0x00FF);
    EXPECT_EQ(camera_->Register(3, 0x302D), 0);
    EXPECT_EQ(camera_->Register(3, 0x302E), 0);
    EXPECT_EQ(camera_->Register(0, 0xD160), 3);
  }

  media_test::TestWindow window_{64, 64};
  TempFolder records_;
  std::unique_ptr<SimCamera> camera_;
};

TEST_F(VideoAutoModeTest, LargestSizeSnapshotRunsTheSequencesAroundIt) {
  ScopedRecordingOpener opener(records_.Path() + L"opened.txt");
  ASSERT_EQ(OpenPoolAndPreview(), 0);
  PumpFor(800);
  SetSensor();
  camera_->Mark();

  ASSERT_EQ(QEL_SnapshotMaxResolutionAutoMode(), 0);
  // Preview 240 lines (band 154), capture 1944 (band 196, doubled lines): X = 10426,
  // L = 196 * (10426 / 3136) = 588 (0x24C), Q = 17, gain code 1.
  EXPECT_EQ(camera_->Writes(), AutoModeWrites(0x024C, 1));
  ExpectSensorAfterward();

  const std::wstring name = LastSnapshotName();
  SCOPED_TRACE(media_test::Narrow(name));
  EXPECT_EQ(name.rfind(Pictures() + L"\\", 0), 0u);
  EXPECT_EQ(MediaTest::FilesIn(FolderOf(name)).size(), 1u);
  const media_test::Picture p = media_test::ReadImageFile(name);
  EXPECT_EQ(p.width, 2592);  // taken at the largest preview size
  EXPECT_EQ(p.height, 1944);
  opener.WaitForOpened(1, 10000);
  Sleep(500);  // and no second opening
  const std::vector<std::wstring> opened = opener.Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], name);

  // The preview is back at its own size.
  PumpFor(1000);
  RECT client{};
  GetClientRect(window_.Get(), &client);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);
}

TEST_F(VideoAutoModeTest, GivenSizeSnapshotHandsTheGivenHeightToTheExposure) {
  ScopedRecordingOpener opener(records_.Path() + L"opened.txt");
  ASSERT_EQ(OpenPoolAndPreview(), 0);
  PumpFor(800);
  struct Case {
    int32_t width, height;
    int32_t fileWidth, fileHeight;  // a size no capability has leaves the preview's
    uint16_t exposure, gainCode;
  } cases[] = {
      // Both heights in the first class (band 154): X = 4096, L = 154, Q = 26, code 10.
      {640, 480, 640, 480, 154, 10},
      {333, 222, 320, 240, 154, 10},
      // Capture above 1200 lines: as the largest size.
      {4000, 3000, 320, 240, 0x024C, 1},
  };
  std::vector<std::wstring> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    SetSensor();
    camera_->Mark();
    ASSERT_EQ(QEL_SnapshotUserDefineResolutionAutoMode(c.width, c.height), 0);
    EXPECT_EQ(camera_->Writes(), AutoModeWrites(c.exposure, c.gainCode));
    ExpectSensorAfterward();
    const std::wstring name = LastSnapshotName();
    EXPECT_TRUE(names.empty() || name != names.back());  // a new file each time
    names.push_back(name);
    const media_test::Picture p = media_test::ReadImageFile(name);
    EXPECT_EQ(p.width, c.fileWidth);
    EXPECT_EQ(p.height, c.fileHeight);
  }
  EXPECT_EQ(MediaTest::FilesIn(FolderOf(names.back())).size(), std::size(cases));
  opener.WaitForOpened(std::size(cases), 10000);
  Sleep(500);
  EXPECT_EQ(opener.Opened(), names);
}

// A program whose window procedure replaces the preview, or rebuilds its graph, while the export
// lets its messages through (its 30 ms pause): the call is refused, the export goes on with its
// object, the sensor gets its night-mode values and focus reset, and the snapshot taken is the one
// opened and named.
HWND g_replaceWindow = nullptr;
int g_replaceIndex = -1;
int32_t g_handlerResult = 12345;

void CALLBACK ReplacePreview(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  int32_t v = 0, a = 0, p = 0, s = 0;
  g_handlerResult =
      QEL_CreateVideoRenderByIndex(g_replaceIndex, 0, 2, 0, &v, &a, &p, &s, g_replaceWindow);
}

void CALLBACK RebuildPreview(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_handlerResult = QEL_StopCapture();  // would rebuild the graph: a new renderer
}

TEST_F(VideoAutoModeTest, AReplacementOrRebuildWhileMessagesArePumpedIsRefused) {
  for (TIMERPROC handler : {&ReplacePreview, &RebuildPreview}) {
    const bool replacement = handler == &ReplacePreview;
    SCOPED_TRACE(replacement ? "replacement" : "rebuild");
    ScopedRecordingOpener opener(records_.Path() +
                                 (replacement ? L"replacement.txt" : L"rebuild.txt"));
    ASSERT_EQ(OpenPoolAndPreview(), 0);
    g_replaceWindow = window_.Get();
    g_replaceIndex = VideoIndexOf(L"Varo Sim Camera 5678", 16);
    ASSERT_GE(g_replaceIndex, 0);
    PumpFor(800);
    SetSensor();
    camera_->Mark();
    g_handlerResult = 12345;
    // The first messages the export lets through are those of its 30 ms pause.
    ASSERT_NE(SetTimer(nullptr, 0, 1, handler), 0u);
    ASSERT_EQ(QEL_SnapshotUserDefineResolutionAutoMode(640, 480), 0);
    EXPECT_EQ(g_handlerResult, static_cast<int32_t>(VFW_E_WRONG_STATE));
    EXPECT_EQ(camera_->Writes(), AutoModeWrites(154, 10));
    ExpectSensorAfterward();
    const std::vector<std::wstring> opened = opener.WaitForOpened(1, 10000);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(media_test::ReadImageFile(opened[0]).width, 640) << media_test::Narrow(opened[0]);
    EXPECT_EQ(LastSnapshotName(), opened[0]);
    QEL_DestoryDeviceObject();
  }
}

TEST_F(VideoAutoModeTest, WithoutPoolOrVideoObjectNothingIsWrittenOrSaved) {
  ScopedRecordingOpener opener(records_.Path() + L"opened.txt");
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());

  // No pool: the device-0 guard answers first, before the video object is looked at.
  int32_t v = 0, a = 0, p = 0, s = 0;
  ASSERT_NE(QEL_CreateVideoRenderByIndex(0, 0, 0, 0, &v, &a, &p, &s, window_.Get()), 1);
  PumpFor(500);
  camera_->Mark();
  EXPECT_EQ(QEL_SnapshotMaxResolutionAutoMode(), 1);
  EXPECT_EQ(QEL_SnapshotUserDefineResolutionAutoMode(640, 480), 1);
  EXPECT_TRUE(reader.Traced("g_pQuorvelAPool is NULL"));
  EXPECT_TRUE(camera_->Journal().empty());
  EXPECT_EQ(LastSnapshotName(), L"");
  QEL_DestoryDeviceObject();

  // A pool but no video object.
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  camera_->Mark();
  EXPECT_EQ(QEL_SnapshotMaxResolutionAutoMode(), 1);
  EXPECT_EQ(QEL_SnapshotUserDefineResolutionAutoMode(640, 480), 1);
  EXPECT_TRUE(camera_->Journal().empty());

  Sleep(500);
  EXPECT_TRUE(opener.Opened().empty());
}

TEST_F(VideoAutoModeTest, PopUpSwitchedOffSavesWithoutOpening) {
  ScopedRecordingOpener opener(records_.Path() + L"opened.txt");
  ASSERT_EQ(OpenPoolAndPreview(), 0);
  ASSERT_EQ(QEL_SnapshotDisablePopUpImage(1), 0);
  ASSERT_EQ(QEL_SetSnapshotFormat(2, 0), 0);
  PumpFor(800);
  ASSERT_EQ(QEL_SnapshotUserDefineResolutionAutoMode(640, 480), 0);
  const std::wstring name = LastSnapshotName();
  EXPECT_EQ(name.substr(name.size() - 4), L".png");
  EXPECT_EQ(media_test::ReadImageFile(name).width, 640);
  Sleep(1000);
  EXPECT_TRUE(opener.Opened().empty());
}

}  // namespace
