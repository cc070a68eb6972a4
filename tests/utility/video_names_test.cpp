// What the program keeps across the library's own work: the last snapshot's name through every
// rebuild of the graph (a stop, a still format change, a new preview format), also an auto-mode
// snapshot's; and a quit message that arrived during a snapshot's pause.
#include <gtest/gtest.h>

#include <string>

#include "qel_utility.h"
#include "video_world.h"

using namespace utility_test;

namespace {

class VideoNamesTest : public VideoTest {
 protected:
  // The pool and the preview of the camera at 320x240 YUY2.
  void Open(const wchar_t* instance) {
    camera_ = PlugCamera(L"5678", instance);
    ASSERT_EQ(QEL_CreateDeviceObject(), 0);
    ASSERT_EQ(OpenByName(L"Varo Sim Camera 5678", 2, window_.Get()), 0);
    ASSERT_EQ(QEL_SnapshotDisablePopUpImage(1), 0);
    PumpFor(500);
  }
  // Every way of rebuilding or reformatting: the name stays.
  void ExpectKeptThroughRebuilds(const std::wstring& name) {
    EXPECT_EQ(QEL_StopCapture(), 0);
    EXPECT_EQ(LastSnapshotName(), name) << "after a stop";
    EXPECT_EQ(QEL_ChangeStillFormatByIdx(1), 0);
    EXPECT_EQ(LastSnapshotName(), name) << "after a still format change";
    EXPECT_EQ(QEL_ChangePreviewFormatByIdx(4), 0);
    EXPECT_EQ(LastSnapshotName(), name) << "after a preview format change";
    EXPECT_EQ(QEL_ChangePreviewFormatBySize(320, 240), 0);
    EXPECT_EQ(LastSnapshotName(), name) << "after a format change by size";
  }

  std::unique_ptr<SimCamera> camera_;
  media_test::TestWindow window_{64, 64};
};

TEST_F(VideoNamesTest, ASnapshotsNameSurvivesEveryRebuild) {
  ASSERT_NO_FATAL_FAILURE(Open(L"7&7e576001&0&0000"));
  ASSERT_EQ(QEL_SnapshotCurrentResolution(), 0);
  const std::wstring name = LastSnapshotName();
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(media_test::FileExists(name));
  ExpectKeptThroughRebuilds(name);
}

TEST_F(VideoNamesTest, AnAutoModeSnapshotsNameSurvivesEveryRebuild) {
  ASSERT_NO_FATAL_FAILURE(Open(L"7&7e576002&0&0000"));
  ASSERT_EQ(QEL_SnapshotUserDefineResolutionAutoMode(640, 480), 0);
  const std::wstring name = LastSnapshotName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(media_test::ReadImageFile(name).width, 640);
  ExpectKeptThroughRebuilds(name);
}

// The program was told to end while the pause ran: its own loop still sees the quit message,
// with its exit code, once the snapshot is done.
TEST_F(VideoNamesTest, AQuitMessageDuringASnapshotsPauseReachesTheProgramsLoop) {
  ASSERT_NO_FATAL_FAILURE(Open(L"7&7e576003&0&0000"));
  PostQuitMessage(7);
  ASSERT_EQ(QEL_SnapshotUserDefineResolution(640, 480, 500), 0);
  MSG msg{};
  bool quit = false;
  const DWORD start = GetTickCount();
  while (!quit && GetTickCount() - start < 3000) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      Sleep(10);
      continue;
    }
    if (msg.message == WM_QUIT) quit = true;
    else DispatchMessageW(&msg);
  }
  ASSERT_TRUE(quit) << "the pause took the quit message";
  EXPECT_EQ(msg.wParam, 7u);
}

}  // namespace
