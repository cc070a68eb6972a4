// Captures through the capture exports, end to end: the library's preview graph on the simulated
// camera (and microphone) extended by the capture graph builder stand-in's file chain, the
// confirmation dialog closed by a key, the timer's done callback, the stop. The files stay in
// <bin>\capture_e2e with a list of what each must hold (expected.txt), which probe_captures.sh
// then checks with ffprobe and ffmpeg.
//
// Every wait is bounded and fails with a message; a crash or an abort ends the program with a
// line instead of leaving it to a debugger that waits on a display.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "builder_stand_in.h"
#include "frame_dismisser.h"
#include "live_window.h"
#include "qel_utility.h"
#include "shell_redirect.h"
#include "test_process.h"
#include "video_world.h"

using namespace utility_test;

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  // The module and offset, so that a crash in a run can be placed afterwards.
  HMODULE module = nullptr;
  char name[MAX_PATH] = "?";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(info->ExceptionRecord->ExceptionAddress), &module))
    GetModuleFileNameA(module, name, MAX_PATH);
  std::fprintf(stderr, "capture_exports_test: exception 0x%08lx at %p (%s+0x%llx, thread %lu)\n",
               info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress, name,
               static_cast<unsigned long long>(
                   static_cast<const char*>(info->ExceptionRecord->ExceptionAddress) -
                   reinterpret_cast<const char*>(module)),
               GetCurrentThreadId());
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

void ReportAbort(int) {
  std::fputs("capture_exports_test: aborted\n", stderr);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
}

const bool g_crashesReported = [] {
  SetUnhandledExceptionFilter(&ReportCrash);
  std::signal(SIGABRT, &ReportAbort);
  return true;
}();

constexpr wchar_t kCaption[] = L"Press any key to capture";
constexpr DWORD kDialogMs = 30000;
constexpr DWORD kDoneMs = 20000;

std::atomic<int> g_doneCalls{0};
void QEL_CALL CountDone() { ++g_doneCalls; }

std::wstring OutputFolder() { return ExecutableFolder() + L"capture_e2e"; }
std::wstring ExpectedList() { return OutputFolder() + L"\\expected.txt"; }

// Presses a key in the confirmation dialog as soon as it is shown. A dialog that the key does not
// close within the time is closed by its close box, so that the capture call returns and the test
// fails with the reason instead of hanging; so is any other dialog (a message box) that appears.
class DialogCloser {
 public:
  // `whileUp` runs on the closer's thread once the dialog is there, before the key.
  explicit DialogCloser(DWORD waitMs = kDialogMs, std::function<void(HWND)> whileUp = {})
      : m_waitMs(waitMs), m_whileUp(std::move(whileUp)), m_thread([this] { Run(); }) {}
  ~DialogCloser() { Join(); }
  DialogCloser(const DialogCloser&) = delete;
  DialogCloser& operator=(const DialogCloser&) = delete;

  // Empty when the confirmation dialog came and a key closed it; otherwise what went wrong.
  std::string Outcome() {
    Join();
    return m_problem;
  }
  // Whether any dialog of the process appeared.
  bool SawDialog() {
    Join();
    return m_sawDialog;
  }

 private:
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  void Run() {
    const HWND dialog = WaitForDialogOf(GetCurrentProcessId(), m_waitMs);
    if (!dialog) {
      m_problem = "no confirmation dialog within " + std::to_string(m_waitMs) + " ms";
      return;
    }
    m_sawDialog = true;
    const std::wstring caption = WindowText(dialog);
    if (caption != kCaption) m_problem = "a dialog \"" + media_test::Narrow(caption) + "\"";
    if (m_whileUp) m_whileUp(dialog);
    PostMessageW(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_SPACE, 1);
    if (WaitGone(dialog, 10000)) return;
    if (m_problem.empty()) m_problem = "a key left the confirmation dialog open";
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (!WaitGone(dialog, 10000)) m_problem += "; its close box did not close it either";
  }
  static bool WaitGone(HWND window, DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (IsWindow(window) && IsWindowVisible(window)) {
      if (GetTickCount64() > end) return false;
      Sleep(50);
    }
    return true;
  }

  const DWORD m_waitMs;
  std::function<void(HWND)> m_whileUp;
  std::string m_problem;
  bool m_sawDialog = false;
  std::thread m_thread;
};

// The capture graph builder's server pointed at a file that is not there, for the scope.
class BrokenBuilderServer {
 public:
  BrokenBuilderServer() : m_saved(capture_test::BuilderServer()) { Set(kBroken); }
  ~BrokenBuilderServer() { Set(m_saved); }
  BrokenBuilderServer(const BrokenBuilderServer&) = delete;
  BrokenBuilderServer& operator=(const BrokenBuilderServer&) = delete;

  // A run that ended inside the scope left the prefix without a builder for every later test:
  // Wine's own server goes back in place (the stand-in then registers over it as usual).
  static bool HealAfterACrash() {
    if (CompareStringOrdinal(capture_test::BuilderServer().c_str(), -1, kBroken, -1, TRUE) ==
        CSTR_EQUAL)
      Set(L"C:\\windows\\system32\\qcap.dll");
    return true;
  }

 private:
  static constexpr wchar_t kBroken[] = L"C:\\windows\\system32\\qel_no_such_builder.dll";
  static void Set(const std::wstring& server) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT,
                      L"CLSID\\{BF87B6E1-8C27-11d0-B3F0-00AA003761C5}\\InprocServer32", 0,
                      KEY_SET_VALUE, &key) != ERROR_SUCCESS)
      return;
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                   static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  std::wstring m_saved;
};


class CaptureExportsTest : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    ASSERT_TRUE(m_standIn.ok()) << "the capture graph builder stand-in is not in place";
    CreateDirectoryW(OutputFolder().c_str(), nullptr);
    // One list per run of the program.
    static const bool listCleared = DeleteFileW(ExpectedList().c_str()) || true;
    (void)listCleared;
    g_doneCalls = 0;
  }
  void TearDown() override {
    QEL_DestoryDeviceObject();
    m_videos.reset();
    m_camera.reset();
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

  // Opens the simulated camera at the preview format of the name and size, with the microphone
  // as audio device. Each test plugs a camera of its own instance.
  void Open(const char* format, int32_t width, int32_t height) {
    static int instance = 0;
    wchar_t id[64];
    swprintf(id, 64, L"7&7e573%03d&0&0000", ++instance);
    m_camera = PlugCamera(L"5678", id);
    ASSERT_TRUE(m_camera->Plugged());
    int32_t v = 0, a = 0, p = 0, s = 0;
    ASSERT_EQ(QEL_CreateVideoRenderByIndex(0, 0, 0, 0, &v, &a, &p, &s, m_window.Get()), 0);
    const int video = VideoIndexOf(L"Varo Sim Camera 5678", v);
    ASSERT_GE(video, 0) << "the simulated camera is not listed";
    int audio = -1;
    for (int i = 0; i < a; ++i) {
      char name[260] = {};
      if (QEL_QueryAudioDeviceName(i, name) == 0 && media_test::Narrow(kSimMicrophone) == name)
        audio = i;
    }
    ASSERT_GE(audio, 0) << "the simulated microphone is not listed";
    ASSERT_EQ(QEL_CreateVideoRenderByIndex(video, audio, 0, 0, &v, &a, &p, &s, m_window.Get()), 0);
    int preview = -1;
    for (int i = 0; i < p && preview < 0; ++i) {
      int32_t w = 0, h = 0;
      char name[260] = {};
      if (QEL_QueryPreviewFormatInfo(i, &w, &h, name) == 0 && w == width && h == height &&
          std::string(name) == format)
        preview = i;
    }
    ASSERT_GE(preview, 0) << "no preview format " << format << ' ' << width << 'x' << height;
    ASSERT_EQ(QEL_CreateVideoRenderByIndex(video, audio, preview, 0, &v, &a, &p, &s,
                                           m_window.Get()),
              0);
    m_video = video;
    m_audio = audio;
    m_preview = preview;
  }

  // A capture whose dialog a key closes; the dialog's trouble is a failure of the test.
  static int32_t Capture(int32_t kind, int32_t withAudio, int32_t seconds,
                         void(QEL_CALL* done)() = &CountDone) {
    DialogCloser closer;
    const int32_t result = QEL_CaptureVideo(kind, withAudio, seconds, done);
    const std::string problem = closer.Outcome();
    EXPECT_TRUE(problem.empty()) << problem;
    return result;
  }

  // Pumps until the callback came or the time ran out.
  static bool WaitForDone(DWORD ms) {
    const DWORD start = GetTickCount();
    while (g_doneCalls == 0 && GetTickCount() - start < ms) PumpFor(50);
    return g_doneCalls > 0;
  }

  // The one capture file of the folder, listed in expected.txt with what it must hold: a line
  // "file width height codec minFrames maxFrames audio(0/1)".
  static void ExpectOneFile(const std::wstring& folder, int width, int height, const char* codec,
                            int minFrames, int maxFrames, bool audio) {
    const std::vector<std::wstring> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u) << "capture files in " << media_test::Narrow(folder);
    ASSERT_GE(files[0].size(), 4u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), L".avi");
    std::ofstream list(media_test::Narrow(ExpectedList()), std::ios::app);
    const std::wstring relative = folder.substr(OutputFolder().size() + 1) + L"/" + files[0];
    list << media_test::Narrow(relative) << ' ' << width << ' ' << height << ' ' << codec << ' '
         << minFrames << ' ' << maxFrames << ' ' << (audio ? 1 : 0) << '\n';
  }

  // Each named file of the folder, listed in expected.txt as ExpectOneFile lists its one.
  static void ExpectFiles(const std::wstring& folder, const std::vector<std::wstring>& names,
                          int width, int height, const char* codec, int minFrames, int maxFrames) {
    EXPECT_EQ(FilesIn(folder), names) << "capture files in " << media_test::Narrow(folder);
    std::ofstream list(media_test::Narrow(ExpectedList()), std::ios::app);
    for (const std::wstring& name : names) {
      if (!media_test::FileExists(folder + L"\\" + name)) continue;
      const std::wstring relative = folder.substr(OutputFolder().size() + 1) + L"/" + name;
      list << media_test::Narrow(relative) << ' ' << width << ' ' << height << ' ' << codec << ' '
           << minFrames << ' ' << maxFrames << " 0\n";
    }
  }

  const bool m_healed = BrokenBuilderServer::HealAfterACrash();  // before the stand-in registers
  capture_test::BuilderStandIn m_standIn;
  std::unique_ptr<SimCamera> m_camera;
  media_test::TestWindow m_window{64, 64};
  std::unique_ptr<ScopedShellFolder> m_videos;
  // The indexes Open chose.
  int32_t m_video = -1, m_audio = -1, m_preview = -1;
};

struct TimedCase {
  const char* name;
  const char* format;
  int32_t width, height;
  int32_t withAudio;
  const char* codec;
};

class TimedCaptureTest : public CaptureExportsTest,
                         public ::testing::WithParamInterface<TimedCase> {};

// 2 s at 30 frames per second; Wine starts streaming a little late, and a loaded machine keeps
// about half of the camera's frames.
TEST_P(TimedCaptureTest, TwoSecondsEndByTheTimerWithOneDoneCall) {
  const TimedCase& c = GetParam();
  const std::wstring folder = VideosFor(media_test::Widen(c.name));
  ASSERT_NO_FATAL_FAILURE(Open(c.format, c.width, c.height));
  ASSERT_EQ(Capture(0, c.withAudio, 2), 0);
  ASSERT_TRUE(WaitForDone(kDoneMs)) << "the timer never called back";
  EXPECT_EQ(QEL_StopCapture(), 0);  // ends the file
  PumpFor(1000);
  EXPECT_EQ(g_doneCalls, 1) << "called back again after the time or by the stop";
  QEL_DestoryDeviceObject();
  ExpectOneFile(folder, c.width, c.height, c.codec, 30, 80, c.withAudio != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TimedCaptureTest,
    ::testing::Values(TimedCase{"yuy2", "YUY2", 640, 480, 0, "rawvideo"},
                      TimedCase{"yuy2_sound", "YUY2", 640, 480, 1, "rawvideo"},
                      TimedCase{"mjpg", "MJPG", 320, 240, 0, "mjpeg"},
                      TimedCase{"mjpg_sound", "MJPG", 320, 240, 1, "mjpeg"}),
    [](const ::testing::TestParamInfo<TimedCase>& info) { return std::string(info.param.name); });

TEST_F(CaptureExportsTest, ZeroSecondsRecordsUntilTheStop) {
  const std::wstring folder = VideosFor(L"untimed");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  ASSERT_EQ(Capture(0, 0, 0), 0);
  PumpFor(6000);
  EXPECT_EQ(g_doneCalls, 0) << "a capture without seconds has no timer";
  EXPECT_EQ(QEL_StopCapture(), 0);
  PumpFor(300);
  EXPECT_EQ(g_doneCalls, 0);
  QEL_DestoryDeviceObject();
  // Well beyond 2 s of frames, even at the half of the camera's rate a loaded machine keeps:
  // nothing ended it before the stop.
  ExpectOneFile(folder, 640, 480, "rawvideo", 75, 200, false);
}

TEST_F(CaptureExportsTest, AStopBeforeTheTimerEndsTheFileAndCallsBackOnce) {
  const std::wstring folder = VideosFor(L"stopped");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  ASSERT_EQ(Capture(0, 0, 60), 0);
  PumpFor(1500);
  EXPECT_EQ(g_doneCalls, 0);
  EXPECT_EQ(QEL_StopCapture(), 0);
  EXPECT_EQ(g_doneCalls, 1) << "the stop wakes the timer thread and waits for its callback";
  PumpFor(2000);
  EXPECT_EQ(g_doneCalls, 1);
  QEL_DestoryDeviceObject();
  // Far fewer frames than the 60 s asked for.
  ExpectOneFile(folder, 640, 480, "rawvideo", 10, 150, false);
}

// The done callback's own stop, run on the timer thread.
std::atomic<int> g_innerStops{0};
std::atomic<int> g_innerResult{-1};
std::atomic<DWORD> g_innerMs{0};
void QEL_CALL StopInside() {
  const DWORD start = GetTickCount();
  g_innerResult = QEL_StopCapture();
  g_innerMs = GetTickCount() - start;
  ++g_innerStops;
}

TEST_F(CaptureExportsTest, AStopFromTheDoneCallbackDuringAStopReturnsAtOnce) {
  const std::wstring folder = VideosFor(L"reentrant");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  g_innerStops = 0;
  ASSERT_EQ(Capture(0, 0, 60, &StopInside), 0);
  PumpFor(1000);
  // The stop wakes the timer thread, whose callback stops again: it must neither wait for itself
  // nor rebuild beside this stop (which waits for the timer thread and so would never return).
  EXPECT_EQ(QEL_StopCapture(), 0);
  EXPECT_EQ(g_innerStops, 1);
  EXPECT_EQ(g_innerResult, 0);
  PumpFor(500);
  EXPECT_EQ(g_innerStops, 1);
  QEL_DestoryDeviceObject();
  ExpectOneFile(folder, 640, 480, "rawvideo", 5, 150, false);
}

TEST_F(CaptureExportsTest, AStopFromTheDoneCallbackWhenTheTimeRanOutEndsTheCapture) {
  const std::wstring folder = VideosFor(L"stopped_inside");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  g_innerStops = 0;
  g_innerMs = 0;
  ASSERT_EQ(Capture(0, 0, 2, &StopInside), 0);
  const DWORD start = GetTickCount();
  while (g_innerStops == 0 && GetTickCount() - start < kDoneMs) PumpFor(50);
  ASSERT_EQ(g_innerStops, 1) << "the timer never called back";
  EXPECT_EQ(g_innerResult, 0);
  // Handed over, not run there: a rebuild on the timer thread would wait for itself.
  EXPECT_LT(g_innerMs, 1000u);
  // The program's thread ends the capture as it pumps: the file then stops growing, and holds
  // about the 2 s although the test lets 3 s more pass.
  PumpFor(3000);
  EXPECT_EQ(g_innerStops, 1);
  const std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  const std::wstring path = folder + L"\\" + files[0];
  WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before));
  PumpFor(1000);
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &after));
  EXPECT_EQ(before.nFileSizeLow, after.nFileSizeLow) << "the capture still records";
  QEL_DestoryDeviceObject();
  ExpectOneFile(folder, 640, 480, "rawvideo", 30, 80, false);
}

TEST_F(CaptureExportsTest, KindTwoRunsWithTheDialogAndRecordsNoFile) {
  const std::wstring folder = VideosFor(L"none");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  ASSERT_EQ(Capture(2, 0, 0), 0);
  PumpFor(1500);
  EXPECT_EQ(QEL_StopCapture(), 0);
  QEL_DestoryDeviceObject();
  EXPECT_TRUE(FilesIn(folder).empty());
}

TEST_F(CaptureExportsTest, ACaptureWhoseGraphCannotBeMadeReportsOneAndShowsNothing) {
  const std::wstring folder = VideosFor(L"no_graph");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  {
    BrokenBuilderServer broken;
    DialogCloser closer(3000);
    EXPECT_EQ(QEL_CaptureVideo(0, 0, 2, &CountDone), 1);
    EXPECT_FALSE(closer.SawDialog()) << "a dialog for a capture that cannot start";
  }
  PumpFor(2500);
  EXPECT_EQ(g_doneCalls, 0);
  EXPECT_EQ(QEL_StopCapture(), 0) << "a stop after the failure rebuilds the preview";
  QEL_DestoryDeviceObject();
  EXPECT_TRUE(FilesIn(folder).empty());
}

// The program's window of these tests, with a procedure that answers the tests' messages.
constexpr UINT kDoneMessage = WM_APP + 40;  // sent by a done callback: "recording done"
constexpr UINT kStopMessage = WM_APP + 41;  // posted while the dialog is up: stop from a handler
constexpr UINT kDestroyMessage = WM_APP + 42;  // the same with the destroy call
HWND g_programWindow = nullptr;
WNDPROC g_basicProc = nullptr;
std::atomic<int> g_doneMessages{0};
std::atomic<int32_t> g_handlerStop{12345};
std::atomic<bool> g_handlerRan{false};
std::atomic<bool> g_ownerDisabled{false};

LRESULT CALLBACK ProgramWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kDoneMessage) {
    ++g_doneMessages;
    return 1;
  }
  if (message == kStopMessage) {
    g_ownerDisabled = !IsWindowEnabled(window);
    g_handlerStop = QEL_StopCapture();
    g_handlerRan = true;
    return 0;
  }
  if (message == kDestroyMessage) {
    QEL_DestoryDeviceObject();
    g_handlerStop = QEL_StopCapture();  // no object any more
    g_handlerRan = true;
    return 0;
  }
  return CallWindowProcW(g_basicProc, window, message, wParam, lParam);
}

class ProgramWindowTest : public CaptureExportsTest {
 protected:
  void SetUp() override {
    CaptureExportsTest::SetUp();
    g_programWindow = m_window.Get();
    g_basicProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        g_programWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProgramWindowProc)));
    g_doneMessages = 0;
    g_handlerStop = 12345;
    g_handlerRan = false;
    g_ownerDisabled = false;
  }
  void TearDown() override {
    SetWindowLongPtrW(g_programWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_basicProc));
    CaptureExportsTest::TearDown();
  }
};

// "Recording done" told to the program's window, the usual way: the thread that stops the capture
// owns that window, and its stop waits for the callback.
void QEL_CALL SendDoneToTheWindow() {
  SendMessageW(g_programWindow, kDoneMessage, 0, 0);
  ++g_doneCalls;
}

TEST_F(ProgramWindowTest, ADoneCallbackThatSendsToTheWindowCompletesDuringTheStop) {
  const std::wstring folder = VideosFor(L"sent_done");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  ASSERT_EQ(Capture(0, 0, 60, &SendDoneToTheWindow), 0);
  PumpFor(1500);
  ASSERT_EQ(g_doneCalls, 0);
  // The stop wakes the timer thread, whose callback sends to this thread's window while the stop
  // waits: the message is handled in the wait, so both return.
  EXPECT_EQ(QEL_StopCapture(), 0);
  EXPECT_EQ(g_doneMessages, 1) << "the callback's message was not handled during the stop";
  EXPECT_EQ(g_doneCalls, 1) << "the stop returned before the callback had";
  PumpFor(500);
  EXPECT_EQ(g_doneCalls, 1);
  QEL_DestoryDeviceObject();
  ExpectOneFile(folder, 640, 480, "rawvideo", 10, 150, false);
}

TEST_F(ProgramWindowTest, AStopFromAHandlerWhileTheDialogIsUpIsRefused) {
  const std::wstring folder = VideosFor(L"stop_in_dialog");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  HWND owner = nullptr;
  DialogCloser closer(kDialogMs, [&owner](HWND dialog) {
    owner = GetWindow(dialog, GW_OWNER);
    PostMessageW(g_programWindow, kStopMessage, 0, 0);
    const ULONGLONG end = GetTickCount64() + 10000;
    while (!g_handlerRan && GetTickCount64() < end) Sleep(20);
  });
  const int32_t result = QEL_CaptureVideo(0, 0, 60, &CountDone);
  const std::string problem = closer.Outcome();
  EXPECT_TRUE(problem.empty()) << problem;
  ASSERT_TRUE(g_handlerRan) << "the program's window got no message while the dialog was up";
  EXPECT_EQ(owner, g_programWindow) << "the dialog is not owned by the program's window";
  EXPECT_TRUE(g_ownerDisabled) << "the owner stayed enabled under a modal dialog";
  EXPECT_EQ(g_handlerStop, static_cast<int32_t>(VFW_E_WRONG_STATE))
      << "a stop while the capture starts must be refused";
  // The capture then runs as the result says, and ends with one callback at the real stop.
  EXPECT_EQ(result, 0);
  PumpFor(2000);
  EXPECT_EQ(g_doneCalls, 0);
  EXPECT_EQ(QEL_StopCapture(), 0);
  EXPECT_EQ(g_doneCalls, 1);
  QEL_DestoryDeviceObject();
  ExpectOneFile(folder, 640, 480, "rawvideo", 20, 150, false);
}

// The program ends everything from a handler while the dialog is up: the capture that was starting
// uses nothing freed, reports that it did not record, leaves no file and never calls back.
TEST_F(ProgramWindowTest, ADestroyFromAHandlerWhileTheDialogIsUpCallsTheCaptureOff) {
  const std::wstring folder = VideosFor(L"destroy_in_dialog");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  DialogCloser closer(kDialogMs, [](HWND) {
    PostMessageW(g_programWindow, kDestroyMessage, 0, 0);
    const ULONGLONG end = GetTickCount64() + 10000;
    while (!g_handlerRan && GetTickCount64() < end) Sleep(20);
  });
  const int32_t result = QEL_CaptureVideo(0, 0, 2, &CountDone);
  const std::string problem = closer.Outcome();
  EXPECT_TRUE(problem.empty()) << problem;
  ASSERT_TRUE(g_handlerRan);
  EXPECT_EQ(g_handlerStop, 1);
  EXPECT_EQ(result, 1) << "a capture reported for an object destroyed before it started";
  PumpFor(3000);
  EXPECT_EQ(g_doneCalls, 0);
  EXPECT_EQ(QEL_StopCapture(), 1);
  EXPECT_TRUE(FilesIn(folder).empty());
}

std::atomic<int32_t> g_captureInside{12345};
void QEL_CALL CaptureInside() {
  g_captureInside = QEL_CaptureVideo(0, 0, 0, nullptr);
  ++g_doneCalls;
}

TEST_F(CaptureExportsTest, ACaptureAskedForInTheDoneCallbackIsRefused) {
  const std::wstring folder = VideosFor(L"capture_inside");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  g_captureInside = 12345;
  ASSERT_EQ(Capture(0, 0, 1, &CaptureInside), 0);
  ASSERT_TRUE(WaitForDone(kDoneMs)) << "the timer never called back";
  EXPECT_EQ(g_captureInside, 1) << "a capture on the timer thread";
  EXPECT_EQ(QEL_StopCapture(), 0);
  QEL_DestoryDeviceObject();
  ExpectOneFile(folder, 640, 480, "rawvideo", 10, 80, false);
}

TEST_F(CaptureExportsTest, TwoCapturesWithTheSameSetNameKeepBothFiles) {
  const std::wstring folder = VideosFor(L"set_name");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  const std::string clip = media_test::Narrow(folder) + "\\clip.avi";
  ASSERT_EQ(QEL_SetCaptureFile(clip.c_str(), 1), 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Capture(0, 0, 0), 0);
    PumpFor(1500);
    EXPECT_EQ(QEL_StopCapture(), 0);
  }
  QEL_DestoryDeviceObject();
  ExpectFiles(folder, {L"clip.avi", L"clip001.avi"}, 640, 480, "rawvideo", 10, 150);
}

// The name set twice before one capture: the second call sizes the file the first preallocated,
// the capture records into it, and no file of zeros is left beside it.
TEST_F(CaptureExportsTest, ASetNameGivenTwiceLeavesNoFileOfZeros) {
  const std::wstring folder = VideosFor(L"set_name_twice");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  const std::string clip = media_test::Narrow(folder) + "\\clip.avi";
  ASSERT_EQ(QEL_SetCaptureFile(clip.c_str(), 1), 0);
  ASSERT_EQ(QEL_SetCaptureFile(clip.c_str(), 2), 0);
  EXPECT_EQ(FilesIn(folder), std::vector<std::wstring>{L"clip.avi"}) << "a second preallocation";
  ASSERT_EQ(Capture(0, 0, 0), 0);
  PumpFor(1500);
  EXPECT_EQ(QEL_StopCapture(), 0);
  QEL_DestoryDeviceObject();
  for (const std::wstring& name : FilesIn(folder)) {
    std::ifstream file(media_test::Narrow(folder + L"\\" + name), std::ios::binary);
    char head[4] = {};
    file.read(head, sizeof(head));
    EXPECT_EQ(std::string(head, sizeof(head)), "RIFF")
        << media_test::Narrow(name) << " was never recorded into";
  }
  ExpectFiles(folder, {L"clip.avi"}, 640, 480, "rawvideo", 10, 150);
}

TEST_F(CaptureExportsTest, AChainThatCannotBeBuiltLeavesThePreviewRunning) {
  const std::wstring folder = VideosFor(L"no_chain");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  ASSERT_EQ(QEL_CountFPS(1), 0);
  // A capture file in a folder that is not there: its preallocation fails (the box is closed)
  // and the name stays set, so the AVI chain's file writer cannot be made.
  const std::string nowhere = media_test::Narrow(folder) + "\\no such folder\\x.avi";
  {
    DialogCloser box(10000);
    EXPECT_NE(QEL_SetCaptureFile(nowhere.c_str(), 1), 0);
    EXPECT_TRUE(box.SawDialog()) << "no box for the failed preallocation";
  }
  DialogCloser closer(3000);
  const int32_t result = QEL_CaptureVideo(0, 0, 2, &CountDone);
  EXPECT_LT(result, 0) << "a capture without its file chain reported " << result;
  EXPECT_FALSE(closer.SawDialog()) << "a dialog for a capture that cannot record";
  int32_t fps = 0;
  ASSERT_NO_FATAL_FAILURE(MeasurePreviewFps(3000, &fps));
  EXPECT_GT(fps, 0) << "the preview does not run after the failed capture";
  EXPECT_EQ(g_doneCalls, 0);
  QEL_DestoryDeviceObject();
  EXPECT_TRUE(FilesIn(folder).empty());
}

// ASF through the export, into the Windows Media writer stand-in (it records what it was given
// and writes no file): the profile takes the preview's format, and the camera's capture stream
// reaches the writer's video pin until the timer ends the capture.
TEST_F(CaptureExportsTest, AnAsfCaptureReachesTheWritersVideoPin) {
  VideosFor(L"asf");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  m_standIn.ClearRecord();
  ASSERT_EQ(Capture(1, 0, 2), 0);
  ASSERT_TRUE(WaitForDone(kDoneMs)) << "the timer never called back";
  EXPECT_EQ(QEL_StopCapture(), 0);
  QEL_DestoryDeviceObject();
  const std::string record = m_standIn.Record();
  EXPECT_NE(record.find("AsfProfile=streams=1"), std::string::npos) << record;
  EXPECT_NE(record.find("AsfStream=0 number=2 type=video bitrate=921600 width=640 height=480"),
            std::string::npos)
      << record;
  const size_t samples = record.find("AsfSamples=Video Input 01 ");
  ASSERT_NE(samples, std::string::npos) << "no sample reached the writer:\n" << record;
  EXPECT_GE(std::atoi(record.c_str() + samples + 26), 20) << record;
}

TEST_F(CaptureExportsTest, WithoutAVideoObjectNothingStarts) {
  QEL_DestoryDeviceObject();
  EXPECT_EQ(QEL_CaptureVideo(0, 0, 2, &CountDone), 1);
  EXPECT_EQ(QEL_StopCapture(), 1);
  EXPECT_EQ(QEL_SetCaptureFile("C:\\x.avi", 1), 1);
  PumpFor(2500);
  EXPECT_EQ(g_doneCalls, 0);
  EXPECT_EQ(GetFileAttributesW(L"C:\\x.avi"), INVALID_FILE_ATTRIBUTES);
}


// "Recording done" sent to the program's window by the done callback once the time ran out, and
// the handler of that message ending the capture the usual ways. Each call is back at once (the
// stop must not wait for the timer thread, which waits for this very handler), and the file ends
// at the time asked for.
enum class OnDone { kStop, kDestroy, kCapture };
std::atomic<OnDone> g_onDone{OnDone::kStop};
std::atomic<bool> g_doneHandled{false};
std::atomic<ULONGLONG> g_doneHandlerMs{0};
std::atomic<int32_t> g_doneHandlerResult{12345};
constexpr UINT kDoneActionMessage = WM_APP + 43;

LRESULT CALLBACK DoneActionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kDoneActionMessage) return ProgramWindowProc(window, message, wParam, lParam);
  const ULONGLONG start = GetTickCount64();
  int32_t result = 0;
  switch (g_onDone.load()) {
    case OnDone::kStop:
      result = QEL_StopCapture();
      break;
    case OnDone::kDestroy:
      QEL_DestoryDeviceObject();
      break;
    case OnDone::kCapture: {
      DialogCloser closer;
      result = QEL_CaptureVideo(0, 0, 2, &CountDone);
      const std::string problem = closer.Outcome();
      EXPECT_TRUE(problem.empty()) << problem;
      break;
    }
  }
  g_doneHandlerMs = GetTickCount64() - start;
  g_doneHandlerResult = result;
  g_doneHandled = true;
  return 0;
}

std::atomic<int> g_sentDones{0};
void QEL_CALL SendDoneAction() {
  ++g_sentDones;
  SendMessageW(g_programWindow, kDoneActionMessage, 0, 0);
}

std::atomic<ULONGLONG> g_callbackDestroyMs{0};
void QEL_CALL DestroyInside() {
  const ULONGLONG start = GetTickCount64();
  QEL_DestoryDeviceObject();
  g_callbackDestroyMs = GetTickCount64() - start;
  ++g_doneCalls;
}

// Well under the 5 s that a stop once waited for the timer thread; the figure is printed.
constexpr ULONGLONG kPromptMs = 2000;

class DoneMessageTest : public ProgramWindowTest {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    SetWindowLongPtrW(g_programWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DoneActionProc));
    g_doneHandled = false;
    g_doneHandlerMs = 0;
    g_doneHandlerResult = 12345;
    g_sentDones = 0;
  }
  static bool WaitForHandler(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (!g_doneHandled && GetTickCount64() < end) PumpFor(20);
    return g_doneHandled;
  }
  // The file, listed for the probe with its frame count and its duration about the 2 s asked.
  static void ExpectTwoSeconds(const std::wstring& folder, const std::wstring& name) {
    ASSERT_TRUE(media_test::FileExists(folder + L"\\" + name)) << media_test::Narrow(name);
    std::ofstream list(media_test::Narrow(ExpectedList()), std::ios::app);
    const std::wstring relative = folder.substr(OutputFolder().size() + 1) + L"/" + name;
    list << media_test::Narrow(relative) << " 640 480 rawvideo 40 80 0 1.3 3.0\n";
  }
};

struct DoneActionCase {
  const char* name;
  OnDone action;
};

class DoneActionTest : public DoneMessageTest,
                       public ::testing::WithParamInterface<DoneActionCase> {};

// The stop or the destroy from the handler: back at once, the capture ended with the 2 s.
TEST_P(DoneActionTest, FromTheSentDoneMessageIsPromptAndEndsTheFile) {
  const DoneActionCase& c = GetParam();
  const std::wstring folder = VideosFor(L"done_message_" + media_test::Widen(c.name));
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  g_onDone = c.action;
  ASSERT_EQ(Capture(0, 0, 2, &SendDoneAction), 0);
  ASSERT_TRUE(WaitForHandler(kDoneMs)) << "the done message never came";
  std::printf("%s from the sent done message took %llu ms\n", c.name,
              static_cast<unsigned long long>(g_doneHandlerMs.load()));
  EXPECT_LT(g_doneHandlerMs.load(), kPromptMs);
  if (c.action == OnDone::kStop) {
    EXPECT_EQ(g_doneHandlerResult, 0);
  } else {
    EXPECT_EQ(QEL_StopCapture(), 1) << "the object outlived its destroy";
  }
  PumpFor(1000);
  EXPECT_EQ(g_sentDones, 1);
  QEL_DestoryDeviceObject();
  const std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  ExpectTwoSeconds(folder, files[0]);
}

INSTANTIATE_TEST_SUITE_P(Calls, DoneActionTest,
                         ::testing::Values(DoneActionCase{"stop", OnDone::kStop},
                                           DoneActionCase{"destroy", OnDone::kDestroy}),
                         [](const ::testing::TestParamInfo<DoneActionCase>& info) {
                           return std::string(info.param.name);
                         });

// A new capture from the handler takes what a capture with its confirmation takes, not 5 s more;
// both files hold their 2 s.
TEST_F(DoneMessageTest, ANewCaptureFromTheSentDoneMessageStartsPromptly) {
  const std::wstring folder = VideosFor(L"done_message_capture");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  // A plain capture's time with its confirmation, for comparison.
  ULONGLONG start = GetTickCount64();
  ASSERT_EQ(Capture(0, 0, 0), 0);
  const ULONGLONG plainMs = GetTickCount64() - start;
  EXPECT_EQ(QEL_StopCapture(), 0);
  for (const std::wstring& f : FilesIn(folder)) DeleteFileW((folder + L"\\" + f).c_str());
  g_onDone = OnDone::kCapture;
  ASSERT_EQ(Capture(0, 0, 2, &SendDoneAction), 0);
  ASSERT_TRUE(WaitForHandler(kDoneMs)) << "the done message never came";
  std::printf("QEL_CaptureVideo from the sent done message took %llu ms, a plain one %llu ms\n",
              static_cast<unsigned long long>(g_doneHandlerMs.load()),
              static_cast<unsigned long long>(plainMs));
  EXPECT_LT(g_doneHandlerMs.load(), plainMs + kPromptMs);
  EXPECT_EQ(g_doneHandlerResult, 0);
  ASSERT_TRUE(WaitForDone(kDoneMs)) << "the second capture's timer never called back";
  EXPECT_EQ(QEL_StopCapture(), 0);
  QEL_DestoryDeviceObject();
  const std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 2u);
  for (const std::wstring& f : files) ExpectTwoSeconds(folder, f);
}

// The destroy from the callback itself, on the timer thread: handed to the program's thread,
// which ends everything when it next handles its messages.
TEST_F(DoneMessageTest, ADestroyFromTheDoneCallbackIsPromptAndEndsTheFile) {
  const std::wstring folder = VideosFor(L"destroy_inside");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  g_callbackDestroyMs = 0;
  ASSERT_EQ(Capture(0, 0, 2, &DestroyInside), 0);
  ASSERT_TRUE(WaitForDone(kDoneMs)) << "the timer never called back";
  std::printf("QEL_DestoryDeviceObject from the done callback took %llu ms\n",
              static_cast<unsigned long long>(g_callbackDestroyMs.load()));
  EXPECT_LT(g_callbackDestroyMs.load(), kPromptMs);
  PumpFor(1000);
  EXPECT_EQ(QEL_StopCapture(), 1) << "the object outlived the destroy";
  const std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  ExpectTwoSeconds(folder, files[0]);
}

// A set name whose file is there already, left by an earlier run: the call keeps it, and every
// capture of the name takes a number of its own.
TEST_F(CaptureExportsTest, ASetNameOfAnExistingFileKeepsIt) {
  const std::wstring folder = VideosFor(L"set_name_existing");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  const std::wstring earlier = folder + L"\\clip.avi";
  {
    std::ofstream old(media_test::Narrow(earlier), std::ios::binary);
    old << "an earlier run's recording";
  }
  const std::string clip = media_test::Narrow(earlier);
  ASSERT_EQ(QEL_SetCaptureFile(clip.c_str(), 1), 0);
  EXPECT_EQ(ReadWholeFile(earlier), "an earlier run's recording") << "the set call touched it";
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Capture(0, 0, 0), 0);
    PumpFor(1500);
    EXPECT_EQ(QEL_StopCapture(), 0);
  }
  QEL_DestoryDeviceObject();
  EXPECT_EQ(ReadWholeFile(earlier), "an earlier run's recording") << "a capture replaced it";
  EXPECT_EQ(FilesIn(folder),
            (std::vector<std::wstring>{L"clip.avi", L"clip001.avi", L"clip002.avi"}));
  std::ofstream list(media_test::Narrow(ExpectedList()), std::ios::app);
  for (const wchar_t* name : {L"clip001.avi", L"clip002.avi"})
    list << "set_name_existing/" << media_test::Narrow(name) << " 640 480 rawvideo 10 150 0\n";
}

// The size of a file now and after a second of pumping: equal when nothing records into it.
bool StopsGrowing(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before)) return false;
  const ULONGLONG end = GetTickCount64() + 1000;
  while (GetTickCount64() < end) {
    media_test::TestWindow::Pump();
    Sleep(20);
  }
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &after)) return false;
  return before.nFileSizeLow == after.nFileSizeLow && before.nFileSizeHigh == after.nFileSizeHigh;
}

// A property frame left open for the time, then closed.
FrameDismisser::Options PageOpenFor(DWORD ms, std::function<void(HWND)> inspect = {}) {
  FrameDismisser::Options options;
  options.delayMs = ms;
  options.limit = 1;
  options.timeoutMs = 30000;
  options.inspect = std::move(inspect);
  return options;
}

// The stop from the sent done message while the program's thread shows the camera's property
// page: refused there, since the page's export holds the graph, but kept: the recording ends at
// its time however long the page stays open, and the preview comes back once it is closed.
TEST_F(DoneMessageTest, AStopRefusedUnderThePropertyPageEndsTheRecordingAtItsTime) {
  const std::wstring folder = VideosFor(L"stop_in_page");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  g_onDone = OnDone::kStop;
  ASSERT_EQ(Capture(0, 0, 2, &SendDoneAction), 0);
  {
    FrameDismisser closer(PageOpenFor(7000));
    EXPECT_EQ(QEL_ShowVideoDevicePropertyPage(), 0);
    closer.Wait();
    EXPECT_EQ(closer.Dismissed(), 1) << "the property page was not seen";
  }
  ASSERT_TRUE(g_doneHandled) << "the done message was not handled while the page was open";
  EXPECT_EQ(g_doneHandlerResult, static_cast<int32_t>(VFW_E_WRONG_STATE))
      << "the stop under the page's export was not refused";
  const std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(StopsGrowing(folder + L"\\" + files[0])) << "the capture still records";
  int32_t fps = 0;
  ASSERT_NO_FATAL_FAILURE(MeasurePreviewFps(1500, &fps));
  EXPECT_GT(fps, 0) << "the preview did not come back after the page";
  EXPECT_EQ(g_sentDones, 1);
  QEL_DestoryDeviceObject();
  // 2 s at 30 frames per second, although the page stayed open for 7 s.
  std::ofstream list(media_test::Narrow(ExpectedList()), std::ios::app);
  list << "stop_in_page/" << media_test::Narrow(files[0]) << " 640 480 rawvideo 50 70 0 1.3 3.0\n";
}

// A new preview while a capture runs: the old object's deletion stops its timer, whose done
// message's handler destroys everything. The create is carried out after that destroy, so the
// object it reports lives and previews; the destroy took the pool.
TEST_F(DoneMessageTest, ACreateDuringWhichAHandlerDestroysKeepsTheObjectItReports) {
  const std::wstring folder = VideosFor(L"create_over_destroy");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  ASSERT_GT(QEL_HowManyQELDevices(), 0);
  g_onDone = OnDone::kDestroy;
  ASSERT_EQ(Capture(0, 0, 10, &SendDoneAction), 0);
  PumpFor(1000);
  int32_t v = 0, a = 0, p = 0, s = 0;
  const int32_t created =
      QEL_CreateVideoRenderByIndex(m_video, m_audio, m_preview, 0, &v, &a, &p, &s, m_window.Get());
  ASSERT_TRUE(g_doneHandled) << "the old timer's done message did not come during the create";
  EXPECT_EQ(QEL_HowManyQELDevices(), 0) << "the handler's destroy did not take the pool";
  ASSERT_EQ(created, 0);
  int32_t fps = 0;
  ASSERT_NO_FATAL_FAILURE(MeasurePreviewFps(1500, &fps))
      << "no object after a create that reported one";
  EXPECT_GT(fps, 0) << "the created object does not preview";
  EXPECT_EQ(QEL_ChangePreviewFormatByIdx(m_preview), 0);
  QEL_DestoryDeviceObject();
  EXPECT_EQ(QEL_QueryFPSInformation(&fps), 1);
  ExpectOneFile(folder, 640, 480, "rawvideo", 10, 80, false);
}

// The done callback's own stop, handed to the program's thread, comes in during a snapshot's
// pause: it waits for the snapshot's export, so the picture has the asked size, and the preview
// runs at its own format afterwards.
TEST_F(CaptureExportsTest, ASnapshotWithTheHandedOverStopPendingHasTheAskedSize) {
  VideosFor(L"stop_in_snapshot");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 320, 240));
  ASSERT_EQ(QEL_SnapshotDisablePopUpImage(1), 0);
  g_innerStops = 0;
  g_innerResult = -1;
  ASSERT_EQ(Capture(0, 0, 1, &StopInside), 0);
  // The capture's second runs out inside the 4 s pause.
  ASSERT_EQ(QEL_SnapshotUserDefineResolution(640, 480, 4000), 0);
  EXPECT_EQ(g_innerStops, 1) << "the done callback did not come during the pause";
  EXPECT_EQ(g_innerResult, 0);
  char name[260] = {};
  ASSERT_EQ(QEL_QuerySnapshotImageName(name), 0);
  const media_test::Picture picture = media_test::ReadImageFile(media_test::Widen(name));
  EXPECT_EQ(picture.width, 640) << name;
  EXPECT_EQ(picture.height, 480) << name;
  int32_t fps = 0;
  ASSERT_NO_FATAL_FAILURE(MeasurePreviewFps(1500, &fps));
  EXPECT_GT(fps, 0) << "the preview does not run after the snapshot";
}

// The rule is the calling thread's: a worker's calls while the program's thread shows the
// camera's property page cannot re-enter it. They are refused as another thread's while the page's
// export holds the video side, except the stop, which that thread carries out when the page's
// export returns; once nothing runs, the worker's call runs.
TEST_F(CaptureExportsTest, AWorkersStopWhileThePageIsOpenIsCarriedOutAfterThePage) {
  const std::wstring folder = VideosFor(L"worker_stop");
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 640, 480));
  ASSERT_EQ(Capture(0, 0, 0), 0);
  std::atomic<int32_t> workerQuery{12345}, workerStop{12345};
  {
    // The closer's thread is the worker.
    FrameDismisser closer(PageOpenFor(2000, [&](HWND) {
      int32_t fps = 0;
      workerQuery = QEL_QueryFPSInformation(&fps);
      workerStop = QEL_StopCapture();
    }));
    EXPECT_EQ(QEL_ShowVideoDevicePropertyPage(), 0);
    closer.Wait();
    EXPECT_EQ(closer.Dismissed(), 1) << "the property page was not seen";
  }
  EXPECT_EQ(workerQuery, static_cast<int32_t>(VFW_E_WRONG_STATE));
  EXPECT_EQ(workerStop, 0) << "the worker's stop was refused";
  const std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(StopsGrowing(folder + L"\\" + files[0])) << "the worker's stop was lost";
  std::thread([&] {
    int32_t fps = 0;
    workerQuery = QEL_QueryFPSInformation(&fps);
  }).join();
  EXPECT_EQ(workerQuery, 0) << "a worker's call with nothing else running";
  QEL_DestoryDeviceObject();
  ExpectOneFile(folder, 640, 480, "rawvideo", 30, 200, false);
}

// A destroy and a new pool from a handler during a snapshot's pause, on a thread without COM of
// its own: the library's COM start stays in force for the new pool after the export returns, and
// ends with that pool's destroy.
constexpr UINT kRecreateMessage = WM_APP + 44;
WNDPROC g_recreateBasic = nullptr;
std::atomic<int32_t> g_recreated{12345};

LRESULT CALLBACK RecreatePoolProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRecreateMessage)
    return CallWindowProcW(g_recreateBasic, window, message, wParam, lParam);
  QEL_DestoryDeviceObject();
  g_recreated = QEL_CreateDeviceObject();
  return 0;
}

TEST_F(CaptureExportsTest, TheLibrarysComLivesAsLongAsAPool) {
  ASSERT_NO_FATAL_FAILURE(Open("YUY2", 320, 240));
  const int32_t video = m_video, preview = m_preview;
  QEL_DestoryDeviceObject();
  g_recreated = 12345;
  int32_t snapshot = 12345, devices = -1;
  HRESULT afterSnapshot = E_FAIL, afterDestroy = E_FAIL;
  std::thread([&] {
    media_test::TestWindow window(64, 64);
    int32_t v = 0, a = 0, p = 0, s = 0;
    if (QEL_CreateDeviceObject() != 0 ||
        QEL_CreateVideoRenderByIndex(video, 0, preview, 0, &v, &a, &p, &s, window.Get()) != 0 ||
        QEL_SnapshotDisablePopUpImage(1) != 0) {
      QEL_DestoryDeviceObject();
      return;
    }
    g_recreateBasic = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecreatePoolProc)));
    PostMessageW(window.Get(), kRecreateMessage, 0, 0);
    snapshot = QEL_SnapshotUserDefineResolution(640, 480, 1000);
    devices = QEL_HowManyQELDevices();
    afterSnapshot = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(afterSnapshot)) CoUninitialize();
    QEL_DestoryDeviceObject();
    afterDestroy = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(afterDestroy)) CoUninitialize();
    SetWindowLongPtrW(window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_recreateBasic));
  }).join();
  ASSERT_EQ(g_recreated, 0) << "the handler did not run in the pause, or its pool failed";
  EXPECT_EQ(snapshot, 1) << "the snapshot's object was destroyed in its pause";
  EXPECT_GT(devices, 0);
  EXPECT_EQ(afterSnapshot, S_FALSE) << "the library's COM ended under the new pool";
  EXPECT_EQ(afterDestroy, S_OK) << "the library's COM outlived its pools";
}

}  // namespace
