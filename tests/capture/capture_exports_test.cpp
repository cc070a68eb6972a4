// Captures through the capture exports, end to end: the library's preview graph on the simulated
// camera (and microphone) extended by the capture graph builder stand-in's file chain, the
// confirmation dialog closed by a key, the timer's done callback, the stop. The files stay in
// <bin>\capture_e2e with a list of what each must hold (expected.txt), which probe_captures.sh
// then checks with ffprobe and ffmpeg.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "builder_stand_in.h"
#include "live_window.h"
#include "qel_utility.h"
#include "shell_redirect.h"
#include "test_process.h"
#include "video_world.h"

using namespace utility_test;

namespace {

// Preview list indexes of the simulated 3 MP camera at 640x480.
constexpr int32_t kYuy2At640 = 4;
constexpr int32_t kMjpgAt640 = 16;

std::atomic<int> g_doneCalls{0};
void QEL_CALL Done() { ++g_doneCalls; }

std::wstring OutputFolder() { return ExecutableFolder() + L"capture_e2e"; }

// Presses a key in the confirmation dialog as soon as it is shown.
class DialogCloser {
 public:
  DialogCloser()
      : m_thread([this] {
          HWND dialog = WaitForDialogOf(GetCurrentProcessId(), 30000);
          if (!dialog) return;
          m_seen = true;
          PostMessageW(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_SPACE, 1);
        }) {}
  ~DialogCloser() { m_thread.join(); }
  bool Seen() {
    m_thread.join();
    m_thread = std::thread();
    return m_seen;
  }

 private:
  bool m_seen = false;
  std::thread m_thread;
};

class CaptureExportsTest : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    ASSERT_TRUE(m_standIn.ok());
    CreateDirectoryW(OutputFolder().c_str(), nullptr);
    g_doneCalls = 0;
  }
  void TearDown() override {
    QEL_DestoryDeviceObject();
    m_videos.reset();
    VideoTest::TearDown();
  }

  // The capture files go to a folder of the case, as My Videos.
  std::wstring VideosFor(const std::wstring& name) {
    const std::wstring folder = OutputFolder() + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const std::wstring& f : FilesIn(folder)) DeleteFileW((folder + L"\\" + f).c_str());
    m_videos = std::make_unique<ScopedShellFolder>(CSIDL_MYVIDEO, folder);
    return folder;
  }

  // Opens the simulated camera at the preview index, with the microphone as audio device.
  void Open(int32_t previewIndex) {
    m_camera = PlugCamera(L"5678", L"7&7e571001&0&0000");
    int32_t v = 0, a = 0, p = 0, s = 0;
    ASSERT_EQ(QEL_CreateVideoRenderByIndex(0, 0, 0, 0, &v, &a, &p, &s, m_window.Get()), 0);
    const int video = VideoIndexOf(L"Varo Sim Camera 5678", v);
    ASSERT_GE(video, 0);
    int audio = -1;
    for (int i = 0; i < a; ++i) {
      char name[260] = {};
      if (QEL_QueryAudioDeviceName(i, name) == 0 && media_test::Narrow(kSimMicrophone) == name)
        audio = i;
    }
    ASSERT_GE(audio, 0);
    ASSERT_EQ(QEL_CreateVideoRenderByIndex(video, audio, previewIndex, 0, &v, &a, &p, &s,
                                           m_window.Get()),
              0);
  }

  int32_t Capture(int32_t kind, int32_t withAudio, int32_t seconds) {
    DialogCloser closer;
    const int32_t result = QEL_CaptureVideo(kind, withAudio, seconds, &Done);
    EXPECT_TRUE(closer.Seen()) << "no confirmation dialog";
    return result;
  }

  // Pumps until the callback came or the time ran out.
  static bool WaitForDone(DWORD ms) {
    const DWORD start = GetTickCount();
    while (g_doneCalls == 0 && GetTickCount() - start < ms) PumpFor(50);
    return g_doneCalls > 0;
  }

  // One line of expected.txt: file width height codec minFrames maxFrames audio(0/1).
  static void Expect(const std::wstring& folder, const std::wstring& file, const char* codec,
                     int minFrames, int maxFrames, bool audio) {
    std::ofstream list(media_test::Narrow(OutputFolder() + L"\\expected.txt"), std::ios::app);
    const std::wstring relative = folder.substr(OutputFolder().size() + 1) + L"/" + file;
    list << media_test::Narrow(relative) << " 640 480 " << codec << ' ' << minFrames << ' '
         << maxFrames << ' ' << (audio ? 1 : 0) << '\n';
  }

  capture_test::BuilderStandIn m_standIn;
  std::unique_ptr<SimCamera> m_camera;
  media_test::TestWindow m_window{64, 64};
  std::unique_ptr<ScopedShellFolder> m_videos;
};

struct TimedCase {
  const wchar_t* name;
  int32_t previewIndex;
  int32_t withAudio;
  const char* codec;
};
constexpr TimedCase kTimed[] = {
    {L"yuy2", kYuy2At640, 0, "rawvideo"},
    {L"mjpg", kMjpgAt640, 0, "mjpeg"},
    {L"yuy2_sound", kYuy2At640, 1, "rawvideo"},
};

TEST_F(CaptureExportsTest, TwoSecondsEndByTheTimerWithOneDoneCall) {
  DeleteFileW((OutputFolder() + L"\\expected.txt").c_str());
  for (const TimedCase& c : kTimed) {
    SCOPED_TRACE(media_test::Narrow(c.name));
    const std::wstring folder = VideosFor(c.name);
    Open(c.previewIndex);
    g_doneCalls = 0;
    ASSERT_EQ(Capture(0, c.withAudio, 2), 0);
    ASSERT_TRUE(WaitForDone(20000)) << "the timer never called back";
    EXPECT_EQ(QEL_StopCapture(), 0);  // ends the file
    PumpFor(500);
    EXPECT_EQ(g_doneCalls, 1);
    const std::vector<std::wstring> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), L".avi");
    // Near 2 s at 30 frames per second; Wine's start-up and a busy machine take a few.
    Expect(folder, files[0], c.codec, 30, 90, c.withAudio != 0);
    QEL_DestoryDeviceObject();
  }
}

TEST_F(CaptureExportsTest, AStopBeforeTheTimerEndsTheFileAndCallsBackAtMostOnce) {
  const std::wstring folder = VideosFor(L"stopped");
  Open(kYuy2At640);
  ASSERT_EQ(Capture(0, 0, 60), 0);
  PumpFor(1500);
  EXPECT_EQ(g_doneCalls, 0);
  EXPECT_EQ(QEL_StopCapture(), 0);
  PumpFor(500);
  EXPECT_LE(g_doneCalls, 1);
  const std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  // Far fewer frames than the 60 s asked for.
  Expect(folder, files[0], "rawvideo", 10, 150, false);
}

TEST_F(CaptureExportsTest, AStopFromTheDoneCallbackDuringAStopReturnsAtOnce) {
  static std::atomic<int> inner{-1};
  struct Stopper {
    static void QEL_CALL Call() { inner = QEL_StopCapture(); }
  };
  VideosFor(L"reentrant");
  Open(kYuy2At640);
  DialogCloser closer;
  ASSERT_EQ(QEL_CaptureVideo(0, 0, 60, &Stopper::Call), 0);
  ASSERT_TRUE(closer.Seen());
  PumpFor(500);
  // The stop wakes the timer thread, whose callback stops again: it must not wait for itself
  // nor rebuild beside this stop.
  EXPECT_EQ(QEL_StopCapture(), 0);
  EXPECT_EQ(inner, 0);
}

TEST_F(CaptureExportsTest, KindTwoRecordsNoFile) {
  const std::wstring folder = VideosFor(L"none");
  Open(kYuy2At640);
  ASSERT_EQ(Capture(2, 0, 0), 0);
  PumpFor(1500);
  EXPECT_EQ(QEL_StopCapture(), 0);
  EXPECT_TRUE(FilesIn(folder).empty());
}

TEST_F(CaptureExportsTest, WithoutAVideoObjectNothingStarts) {
  EXPECT_EQ(QEL_CaptureVideo(0, 0, 2, &Done), 1);
  EXPECT_EQ(QEL_StopCapture(), 1);
  EXPECT_EQ(QEL_SetCaptureFile("C:\\x.avi", 1), 1);
  EXPECT_EQ(g_doneCalls, 0);
}

}  // namespace
