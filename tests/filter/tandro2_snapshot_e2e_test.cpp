// The VGA build's capture snapshots end to end under the broker, over the simulated VGA camera:
// each request gives the next free numbered JPEG file in the pictures folder (redirected to a test
// folder), opened once through the recording "open" stand-in; a taken number is skipped; a save
// that fails opens nothing; a request made while stopped is saved from the next start's first
// frame, and the filter's Stop waits for the save.
//
// The files stay in <bin>\tandro2_snapshot_e2e, one folder per test, with a list of what each must
// show (expected.txt); the test filter_tandro2_snapshot_identify then reads every file with
// ImageMagick's identify: its size, and the camera's colours upright.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>
#include <shlobj.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "custom_interfaces.h"
#include "e2e_fixture.h"
#include "file_search.h"
#include "identity_vga.h"
#include "shell_redirect.h"
#include "sim_pattern.h"
#include "vcam_graph.h"
#include "yuy2_to_rgb.h"

using namespace vcam_e2e;

namespace {

constexpr DWORD kWithinMs = 20000;

std::wstring OutputFolder() { return ExecutableFolder() + L"tandro2_snapshot_e2e"; }

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

void DeleteFilesIn(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      DeleteFileW((folder + L"\\" + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

class Tandro2Snapshots : public VirtualCameraE2e {
 protected:
  Tandro2Snapshots() { UseVgaSensorCamera(); }
  static void SetUpTestSuite() {
    VirtualCameraE2e::SetUpTestSuite();
    CreateDirectoryW(OutputFolder().c_str(), nullptr);
    DeleteFileW((OutputFolder() + L"\\expected.txt").c_str());
  }
  void SetUp() override {
    VirtualCameraE2e::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro2.ax", "DllRegisterServer"), S_OK);
    path = SimDevicePath(camera);
    ASSERT_EQ(SimCamCtl(L"plug", nullptr, path), 0u);
    ASSERT_EQ(SimCamCtl(L"fault register none", nullptr, path), 0u);
    ASSERT_EQ(SimCamCtl(L"power-cycle", nullptr, path), 0u);
    ASSERT_TRUE(broker.Start(folder.Path(), "[QELRegistryTool]\r\nVID=2345\r\nPID=5690\r\n"));
    testName = Widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
    pictures = OutputFolder() + L"\\" + testName;
    CreateDirectoryW(pictures.c_str(), nullptr);
    DeleteFilesIn(pictures);
    opener = std::make_unique<ScopedRecordingOpener>(folder.Path() + L"opened.txt",
                                                     std::vector<std::wstring>{L".jpg"});
  }
  void TearDown() override {
    graph.Destroy();
    shellFolder.reset();
    opener.reset();
    broker.Stop();
    SimCamCtl(L"plug", nullptr, path);
    CallExport(ExecutableFolder() + L"tandro2.ax", "DllUnregisterServer");
    VirtualCameraE2e::TearDown();
  }
  static std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

  void RedirectPictures(const std::wstring& to) {
    shellFolder.reset();
    shellFolder = std::make_unique<ScopedShellFolder>(CSIDL_MYPICTURES, to);
  }
  // A graph on a new VGA filter object, connected at that size, with the snapshot interface.
  void Connect(int width, int height) {
    ASSERT_EQ(graph.Create(tandro::kIdentityVga.filter), S_OK);
    ASSERT_EQ(graph.SetCaptureFormat(width, height, MEDIASUBTYPE_YUY2), S_OK);
    ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
    ASSERT_EQ(
        graph.Camera()->QueryInterface(tandro::kIdentityVga.snapshotControl, snapshots.PutVoid()),
        S_OK);
  }
  // Frames delivered from now on; false when they did not come in time.
  bool WaitForFrames(size_t more) { return log.WaitForCount(log.Count() + more, kWithinMs); }
  std::wstring Picture(const wchar_t* name) const { return pictures + L"\\" + name; }

  // What the identify test checks of a file: its size, and the camera's picture (counter 0,
  // upright, not mirrored; black when `black`) at points in the middle of the bars at three
  // heights, the top one in the counter's second band, which stays dark.
  void ExpectPicture(const wchar_t* name, int sourceWidth, int sourceHeight, int savedWidth,
                     int savedHeight, bool black = false) {
    std::ofstream list(Narrow(OutputFolder() + L"\\expected.txt"), std::ios::app);
    list << Narrow(testName) << '/' << Narrow(name) << ' ' << savedWidth << ' ' << savedHeight
         << " 48";
    std::vector<uint8_t> yuy2(static_cast<size_t>(sourceWidth) * sourceHeight * 2);
    qel::sim::RenderYuy2(yuy2.data(), sourceWidth, sourceHeight, 0);
    for (int sy : {12, sourceHeight / 2, sourceHeight - 12}) {
      for (int bar = 0; bar < 8; ++bar) {
        const int sx = (2 * bar + 1) * sourceWidth / 16;
        const uint8_t* p = &yuy2[(static_cast<size_t>(sy) * sourceWidth + (sx & ~1)) * 2];
        Rgb24Pair rgb = Yuy2PairToRgb(p[0], p[1], p[2], p[3]);
        if (black) rgb = Rgb24Pair{0, 0, 0, 0, 0, 0};
        const int x = static_cast<int>((sx + 0.5) * savedWidth / sourceWidth);
        const int y = static_cast<int>((sy + 0.5) * savedHeight / sourceHeight);
        list << ' ' << x << ' ' << y << ' ' << int{rgb.r0} << ' ' << int{rgb.g0} << ' '
             << int{rgb.b0};
      }
    }
    list << '\n';
  }

  std::wstring path, testName, pictures;
  Broker broker;
  CameraGraph graph;
  FrameLog log;
  ComPtr<tandro::ISnapshotControl> snapshots;
  std::unique_ptr<ScopedShellFolder> shellFolder;
  std::unique_ptr<ScopedRecordingOpener> opener;
};

// The second request comes while the first picture may still be saved: both are kept, numbered in
// turn and each opened once. Without a "_VGA" file the first 5 frames are black, so the requests
// wait for real frames.
TEST_F(Tandro2Snapshots, TwoRequestsGiveTwoNumberedFilesEachOpenedOnce) {
  RedirectPictures(pictures);
  ASSERT_NO_FATAL_FAILURE(Connect(640, 480));
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(WaitForFrames(10));
  ASSERT_EQ(snapshots->RequestSnapshot(), S_OK);
  ASSERT_TRUE(WaitForFrames(2));
  ASSERT_EQ(snapshots->RequestSnapshot(), S_OK);
  const std::vector<std::wstring> opened = opener->WaitForOpened(2, kWithinMs);
  ASSERT_TRUE(WaitForFrames(5)) << "the stream stopped";
  ASSERT_EQ(graph.Stop(), S_OK);
  Sleep(1000);
  EXPECT_EQ(opener->Opened(),
            (std::vector<std::wstring>{Picture(L"Snapshot000.jpg"), Picture(L"Snapshot001.jpg")}));
  EXPECT_FALSE(PathExists(Picture(L"Snapshot002.jpg")));
  ExpectPicture(L"Snapshot000.jpg", 640, 480, 640, 480);
  ExpectPicture(L"Snapshot001.jpg", 640, 480, 640, 480);
}

TEST_F(Tandro2Snapshots, AnExistingFileOfTheNextNumberIsSkippedNotOverwritten) {
  {
    std::ofstream taken(Narrow(Picture(L"Snapshot000.jpg")), std::ios::binary);
    taken << "someone else's";
  }
  RedirectPictures(pictures);
  ASSERT_NO_FATAL_FAILURE(Connect(640, 480));
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(WaitForFrames(10));
  ASSERT_EQ(snapshots->RequestSnapshot(), S_OK);
  EXPECT_EQ(opener->WaitForOpened(1, kWithinMs),
            std::vector<std::wstring>{Picture(L"Snapshot001.jpg")});
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(ReadWholeFile(Picture(L"Snapshot000.jpg")), "someone else's");
  ExpectPicture(L"Snapshot001.jpg", 640, 480, 640, 480);
}

// The resize type chooses the saved size.
TEST_F(Tandro2Snapshots, TheResizeTypeGivesTheSavedSize) {
  RedirectPictures(pictures);
  ASSERT_NO_FATAL_FAILURE(Connect(320, 240));
  ASSERT_EQ(snapshots->SetResizeType(1), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(WaitForFrames(10));
  ASSERT_EQ(snapshots->RequestSnapshot(), S_OK);
  EXPECT_EQ(opener->WaitForOpened(1, kWithinMs),
            std::vector<std::wstring>{Picture(L"Snapshot000.jpg")});
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectPicture(L"Snapshot000.jpg", 320, 240, 1600, 1200);
}

// A pictures folder that is not there: no file, nothing opened, and the stream goes on.
TEST_F(Tandro2Snapshots, ASaveThatFailsOpensNothing) {
  const std::wstring missing = pictures + L"\\not_there";
  RedirectPictures(missing);
  ASSERT_NO_FATAL_FAILURE(Connect(640, 480));
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(WaitForFrames(10));
  ASSERT_EQ(snapshots->RequestSnapshot(), S_OK);
  EXPECT_TRUE(WaitForFrames(20)) << "the stream stopped";
  // Stop waits for the save.
  ASSERT_EQ(graph.Stop(), S_OK);
  Sleep(1000);
  EXPECT_TRUE(opener->Opened().empty());
  EXPECT_FALSE(PathExists(missing));
  EXPECT_FALSE(PathExists(Picture(L"Snapshot000.jpg")));
}

// A request made while stopped is saved from the next start's first frame, which after a wake
// without a "_VGA" file is black; the file is there as soon as Stop returns.
TEST_F(Tandro2Snapshots, ARequestWhileStoppedIsSavedFromTheNextStartsFirstFrame) {
  RedirectPictures(pictures);
  ASSERT_NO_FATAL_FAILURE(Connect(320, 240));
  ASSERT_EQ(snapshots->RequestSnapshot(), S_OK);
  Sleep(500);
  EXPECT_FALSE(PathExists(Picture(L"Snapshot000.jpg")));
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(WaitForFrames(1));
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_TRUE(PathExists(Picture(L"Snapshot000.jpg")));
  EXPECT_EQ(opener->WaitForOpened(1, kWithinMs),
            std::vector<std::wstring>{Picture(L"Snapshot000.jpg")});
  ExpectPicture(L"Snapshot000.jpg", 320, 240, 320, 240, true);
}

}  // namespace
