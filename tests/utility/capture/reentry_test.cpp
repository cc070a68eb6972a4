// Every video export called from the program's window procedure while the library runs one of its
// dialogs or pauses inside another export: the capture's confirmation, the capture pin's page and
// a snapshot's pause. Each case opens the simulated camera, enters the situation, has the handler
// call one export and records its result, then ends the situation. Whatever the handler did, the
// program goes on (a crash ends the run with a line), a capture reported started records frames,
// a snapshot reported written has the asked size, and every call that would rebuild, stop,
// reformat or replace what the situation uses is refused with VFW_E_WRONG_STATE.
#include <windows.h>
#include <shlobj.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder_stand_in.h"
#include "frame_dismisser.h"
#include "qel_utility.h"
#include "shell_redirect.h"
#include "test_process.h"
#include "video_world.h"

using namespace utility_test;

namespace {

// Unhandled exception filter for the whole run. It writes the exception code and address to stderr
// and flushes, since the process is killed at once. It then ends the process with exit code 3, so
// a crash inside any case leaves one line instead of an error dialog or a hang. TerminateProcess
// on the current process does not return, so the return value is never used.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "reentry_test: exception 0x%08lx at %p\n",
               info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Installs the filter while namespace-scope variables are initialized, which happens before gtest
// runs any case.
const bool g_crashesReported = [] {
  SetUnhandledExceptionFilter(&ReportCrash);
  return true;
}();

constexpr int32_t kRefused = static_cast<int32_t>(VFW_E_WRONG_STATE);
// Any result but the refusal (a call that cannot answer in the situation reports its own failure).
constexpr int32_t kNotRefused = 0x7fff0001;
// QEL_DestoryDeviceObject has no result; the situation's export then reports no object.
constexpr int32_t kNoResult = 0x7fff0002;
constexpr int32_t kTimedOut = -8;  // a snapshot that no frame answered
constexpr int kPreviewIndex = 2;   // YUY2 320x240 of the simulated 3 MP camera

// kSituations is the count: it sizes ExportCase::expected and bounds the loop in AllParams.
enum Situation { kCaptureDialog, kPinPage, kSnapshotPause, kSituations };
const char* const kSituationNames[] = {"CaptureDialog", "PinPage", "SnapshotPause"};

// A window procedure gets no context pointer, so the handler and the test body share their state
// through these globals.
HWND g_window = nullptr;
WNDPROC g_basicProc = nullptr;
constexpr UINT kRunExport = WM_APP + 60;
std::function<int32_t()> g_call;
int32_t g_result = 0;
bool g_ran = false;
std::wstring g_caseFolder;

// Subclass procedure for the program's window. It runs g_call at most once per case: g_ran ignores
// a second kRunExport. It stores the result for the test body to check. Every other message goes
// to the original procedure saved in SetUp.
LRESULT CALLBACK ProgramWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunExport) {
    if (!g_ran && g_call) {
      g_ran = true;
      g_result = g_call();
    }
    return 0;
  }
  return CallWindowProcW(g_basicProc, window, message, wParam, lParam);
}

// expected is indexed by Situation, so each case states its result in the capture dialog, the pin
// page and the snapshot pause, in that order.
struct ExportCase {
  const char* name;
  std::function<int32_t()> call;
  int32_t expected[kSituations];
};

// Out buffers for the query exports. They are globals so the lambdas capture nothing and stay
// valid wherever Cases() is copied.
char g_text[260];
int32_t g_a, g_b, g_c, g_d;

// Rebuilt on every call. A ReentryParam stores only an index, so the order of the entries must
// stay the same between calls.
std::vector<ExportCase> Cases() {
  const int32_t R = kRefused, A = kNotRefused;
  return {
      {"CreateVideoRender", [] { return QEL_CreateVideoRender(320, 240, g_window); }, {R, R, R}},
      {"CreateVideoRenderByIndex",
       [] { return QEL_CreateVideoRenderByIndex(0, 0, 0, 0, &g_a, &g_b, &g_c, &g_d, g_window); },
       {R, R, R}},
      {"ChangePreviewFormatByIdx", [] { return QEL_ChangePreviewFormatByIdx(0); }, {R, R, R}},
      {"ChangePreviewFormatBySize", [] { return QEL_ChangePreviewFormatBySize(160, 120); },
       {R, R, R}},
      {"ChangeStillFormatByIdx", [] { return QEL_ChangeStillFormatByIdx(0); }, {R, R, R}},
      {"SetMirrorFlip", [] { return QEL_SetMirrorFlip(1); }, {0, 0, 0}},
      {"QueryVideoDeviceName", [] { return QEL_QueryVideoDeviceName(0, g_text); }, {0, 0, 0}},
      {"QueryAudioDeviceName", [] { return QEL_QueryAudioDeviceName(0, g_text); }, {0, 0, 0}},
      {"QueryPreviewFormatInfo", [] { return QEL_QueryPreviewFormatInfo(0, &g_a, &g_b, g_text); },
       {0, 0, 0}},
      {"QueryStillFormatInfo", [] { return QEL_QueryStillFormatInfo(0, &g_a, &g_b, g_text); },
       {0, 0, 0}},
      // The page's graph is stopped: no frame answers.
      {"SnapshotCurrentResolution", [] { return QEL_SnapshotCurrentResolution(); },
       {A, kTimedOut, 0}},
      {"SnapshotCurrentResolutionRaw", [] { return QEL_SnapshotCurrentResolutionRaw(); },
       {0, 0, 0}},
      {"SnapshotMaxResolution", [] { return QEL_SnapshotMaxResolution(0); }, {R, R, R}},
      {"SnapshotUserDefineResolution", [] { return QEL_SnapshotUserDefineResolution(640, 480, 0); },
       {R, R, R}},
      {"SnapshotMaxResolutionAutoMode", [] { return QEL_SnapshotMaxResolutionAutoMode(); },
       {R, R, R}},
      {"SnapshotUserDefineResolutionAutoMode",
       [] { return QEL_SnapshotUserDefineResolutionAutoMode(640, 480); }, {R, R, R}},
      {"StillPinSnapshot", [] { return QEL_StillPinSnapshot(); }, {A, kTimedOut, A}},
      {"SnapshotDisablePopUpImage", [] { return QEL_SnapshotDisablePopUpImage(1); }, {0, 0, 0}},
      {"QuerySnapshotImageName", [] { return QEL_QuerySnapshotImageName(g_text); }, {0, 0, 0}},
      {"QueryStillSnapshotImageName", [] { return QEL_QueryStillSnapshotImageName(g_text); },
       {0, 0, 0}},
      {"ShowVideoDevicePropertyPage", [] { return QEL_ShowVideoDevicePropertyPage(); }, {R, R, R}},
      {"ShowAudioDevicePropertyPage", [] { return QEL_ShowAudioDevicePropertyPage(); }, {R, R, R}},
      {"VideoDevicePreviewOn", [] { return QEL_VideoDevicePreviewOn(0); }, {R, R, R}},
      {"ShowVideoDeviceCapturePinDlg", [] { return QEL_ShowVideoDeviceCapturePinDlg(&g_a); },
       {R, R, R}},
      {"SetSnapshotFormat", [] { return QEL_SetSnapshotFormat(1, 0); }, {0, 0, 0}},
      {"CountFPS", [] { return QEL_CountFPS(1); }, {0, 0, 0}},
      {"QueryFPSInformation", [] { return QEL_QueryFPSInformation(&g_a); }, {0, 0, 0}},
      {"CaptureVideo", [] { return QEL_CaptureVideo(0, 0, 0, nullptr); }, {R, R, R}},
      {"StopCapture", [] { return QEL_StopCapture(); }, {R, R, R}},
      {"SetCaptureFile",
       [] {
         // The case folder is emptied in SetUp, so set.avi never exists before the call.
         const std::wstring path = g_caseFolder + L"\\set.avi";
         return QEL_SetCaptureFile(media_test::Narrow(path).c_str(), 1);
       },
       {0, 0, 0}},
      {"DestoryDeviceObject",
       [] {
         // The export returns nothing, so the lambda reports kNoResult. The test body reads a
         // kNoResult in expected[0] as meaning that the handler destroyed the object.
         QEL_DestoryDeviceObject();
         return kNoResult;
       },
       {kNoResult, kNoResult, kNoResult}},
  };
}

// Reads the value at a given offset as a native-order (little-endian on Windows) 32-bit value.
// memcpy avoids an unaligned read. An offset too close to the end gives 0.
uint32_t Read32(const std::string& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The video chunks of an AVI file's movi list; -1 when the file has none.
int CountVideoFrames(const std::wstring& path) {
  // "movi" is the list type that follows the LIST fourcc and its size. The size at movi - 4 counts
  // from the type onward, so the list ends at movi + size, clipped to the file length. The first
  // match in the file is taken as the list.
  const std::string b = ReadWholeFile(path);
  const size_t movi = b.find("movi");
  if (movi == std::string::npos || movi < 4) return -1;
  const size_t end = std::min(b.size(), movi + Read32(b, movi - 4));
  int frames = 0;
  for (size_t p = movi + 4; p + 8 <= end;) {
    const std::string id = b.substr(p, 4);
    const uint32_t size = Read32(b, p + 4);
    // A nested LIST (such as a rec list) is entered rather than skipped: 12 bytes pass its fourcc,
    // size and type.
    if (id == "LIST") {
      p += 12;
      continue;
    }
    // Video chunk ids end in "dc" or "db" (for example "00dc"). Audio "01wb" is not counted.
    if (id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) ++frames;
    // Chunks are padded to even length. For example, a chunk of size 5 advances p by 8 + 5 + 1 =
    // 14.
    p += 8 + size + (size & 1);
  }
  return frames;
}

struct ReentryParam {
  Situation situation;
  size_t index;
};

class ReentryTest : public VideoTest, public ::testing::WithParamInterface<ReentryParam> {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    ASSERT_TRUE(m_standIn.ok()) << "the capture graph builder stand-in is not in place";
    // The counter gives every case its own instance id: the first case gets "7&7e575001&0&0000",
    // the second "7&7e575002&0&0000".
    static int instance = 0;
    wchar_t id[64];
    swprintf(id, 64, L"7&7e575%03d&0&0000", ++instance);
    m_camera = PlugCamera(L"5678", id);
    ASSERT_TRUE(m_camera->Plugged());
    // The capture situation counts the files named Capture* in this folder, so files left by
    // earlier cases are deleted first.
    g_caseFolder = ExecutableFolder() + L"reentry";
    CreateDirectoryW(g_caseFolder.c_str(), nullptr);
    for (const std::wstring& f : FilesIn(g_caseFolder))
      DeleteFileW((g_caseFolder + L"\\" + f).c_str());
    m_videos = std::make_unique<ScopedShellFolder>(CSIDL_MYVIDEO, g_caseFolder);
    g_window = m_window.Get();
    // Subclasses the window so kRunExport reaches the handler. The old procedure is kept for
    // forwarding and for TearDown to restore.
    g_basicProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProgramWindowProc)));
    g_ran = false;
    // A value no export returns, so a result that was never written cannot pass as a real one.
    g_result = 0x7fff0000;
    // The auto-mode snapshots need the device pool.
    ASSERT_EQ(QEL_CreateDeviceObject(), 0);
    // The first build lists the devices and yields their count in v. VideoIndexOf then finds the
    // simulated camera among them, and the second build previews that camera in kPreviewIndex.
    int32_t v = 0, a = 0, p = 0, s = 0;
    ASSERT_EQ(QEL_CreateVideoRenderByIndex(0, 0, 0, 0, &v, &a, &p, &s, g_window), 0);
    const int video = VideoIndexOf(L"Varo Sim Camera 5678", v);
    ASSERT_GE(video, 0) << "the simulated camera is not listed";
    ASSERT_EQ(QEL_CreateVideoRenderByIndex(video, 0, kPreviewIndex, 0, &v, &a, &p, &s, g_window),
              0);
    ASSERT_EQ(QEL_SnapshotDisablePopUpImage(1), 0);
    PumpFor(500);
  }
  void TearDown() override {
    // The device object goes first, while the camera is still plugged and the subclassed window
    // still exists. Clearing g_call makes a late kRunExport do nothing.
    QEL_DestoryDeviceObject();
    g_call = nullptr;
    SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_basicProc));
    m_videos.reset();
    m_camera.reset();
    VideoTest::TearDown();
  }

  // Runs the handler's call from the dialog's own message loop: sent from the closer's thread
  // before it closes the dialog.
  static FrameDismisser::Options CallingCloser() {
    FrameDismisser::Options options;
    options.delayMs = 500;
    options.limit = 1;
    options.timeoutMs = 30000;
    // The closer calls this before it dismisses the dialog. The test thread is then blocked inside
    // the modal loop, and that loop delivers the sent message, so the export runs reentrantly
    // inside the dialog. The 60-second timeout keeps the closer from waiting forever.
    options.inspect = [](HWND) {
      DWORD_PTR answer = 0;
      SendMessageTimeoutW(g_window, kRunExport, 0, 0, SMTO_NORMAL, 60000, &answer);
    };
    return options;
  }

  capture_test::BuilderStandIn m_standIn;
  std::unique_ptr<SimCamera> m_camera;
  media_test::TestWindow m_window{64, 64};
  std::unique_ptr<ScopedShellFolder> m_videos;
};

TEST_P(ReentryTest, TheExportFromAHandlerIsRefusedOrHarmless) {
  const ExportCase c = Cases()[GetParam().index];
  const Situation situation = GetParam().situation;
  g_call = c.call;
  // Only DestoryDeviceObject has kNoResult as its expected value.
  const bool destroyed = c.expected[0] == kNoResult;
  int32_t outer = 0;
  switch (situation) {
    case kCaptureDialog: {
      FrameDismisser closer(CallingCloser());
      outer = QEL_CaptureVideo(0, 0, 0, nullptr);
      closer.Wait();
      EXPECT_EQ(closer.Dismissed(), 1) << "the confirmation was not seen";
      // About one second of recording. The check below wants more than 5 frames in that time.
      PumpFor(1000);
      const int32_t stopped = QEL_StopCapture();
      std::vector<std::wstring> avi;
      for (const std::wstring& f : FilesIn(g_caseFolder))
        if (f.rfind(L"Capture", 0) == 0) avi.push_back(f);
      if (destroyed) {
        EXPECT_EQ(outer, 1) << "a capture reported for an object destroyed before it started";
        EXPECT_EQ(stopped, 1);
      } else {
        EXPECT_EQ(outer, 0);
        EXPECT_EQ(stopped, 0);
      }
      if (outer == 0) {
        ASSERT_EQ(avi.size(), 1u) << "no capture file for a capture reported started";
        QEL_DestoryDeviceObject();  // lets go of the file
        const int frames = CountVideoFrames(g_caseFolder + L"\\" + avi[0]);
        std::printf("%s in the capture's dialog: %d frames\n", c.name, frames);
        EXPECT_GT(frames, 5) << "a capture reported started recorded " << frames << " frames";
      } else {
        EXPECT_TRUE(avi.empty()) << "a file for a capture that did not start";
      }
      break;
    }
    case kPinPage: {
      // -7 is a sentinel: the export writes -1 when its object is gone and kPreviewIndex when the
      // page keeps the format.
      int32_t index = -7;
      FrameDismisser closer(CallingCloser());
      outer = QEL_ShowVideoDeviceCapturePinDlg(&index);
      closer.Wait();
      EXPECT_EQ(closer.Dismissed(), 1) << "the page was not seen";
      if (destroyed) {
        EXPECT_EQ(outer, 1) << "the page's export went on without its object";
        EXPECT_EQ(index, -1);
      } else {
        EXPECT_EQ(outer, 0);
        EXPECT_EQ(index, kPreviewIndex) << "the page did not leave the format it was opened with";
      }
      break;
    }
    case kSnapshotPause: {
      // The posted message waits in the queue until the snapshot's 1000 ms pause dispatches it, so
      // the handler runs inside the pause.
      PostMessageW(g_window, kRunExport, 0, 0);
      outer = QEL_SnapshotUserDefineResolution(640, 480, 1000);
      if (destroyed) {
        EXPECT_EQ(outer, 1);
      } else {
        ASSERT_EQ(outer, 0) << "the snapshot after the pause failed";
        char name[260] = {};
        ASSERT_EQ(QEL_QuerySnapshotImageName(name), 0);
        const media_test::Picture p = media_test::ReadImageFile(media_test::Widen(name));
        EXPECT_EQ(p.width, 640) << "the snapshot is not of the size asked";
        EXPECT_EQ(p.height, 480);
      }
      break;
    }
    default:
      break;
  }
  // Holds for all three situations. A case where the handler ran after the situation ended would
  // prove nothing.
  ASSERT_TRUE(g_ran) << "the handler did not run inside the situation";
  const int32_t expected = c.expected[situation];
  if (expected == kNotRefused)
    EXPECT_NE(g_result, kRefused) << c.name;
  else
    EXPECT_EQ(g_result, expected) << c.name << " gave 0x" << std::hex << g_result;
  // The object, when it stayed, previews again.
  if (!destroyed && situation != kCaptureDialog) {
    // Starts the frame count and lets 1.5 s of preview run. A zero rate means the situation left
    // the graph stopped.
    ASSERT_EQ(QEL_CountFPS(1), 0);
    PumpFor(1500);
    int32_t fps = 0;
    ASSERT_EQ(QEL_QueryFPSInformation(&fps), 0);
    EXPECT_GT(fps, 0) << "the preview does not run after the situation";
  }
}

// Situation-major order: every case in the capture dialog, then every case in the pin page, then
// every case in the snapshot pause. The 31 cases give 93 instances.
std::vector<ReentryParam> AllParams() {
  std::vector<ReentryParam> out;
  const size_t count = Cases().size();
  for (int s = 0; s < kSituations; ++s)
    for (size_t i = 0; i < count; ++i) out.push_back({static_cast<Situation>(s), i});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Exports, ReentryTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<ReentryParam>& info) {
                           // For example "PinPage_CountFPS". Test names may hold only letters,
                           // digits and underscores, which every case name keeps.
                           return std::string(kSituationNames[info.param.situation]) + "_" +
                                  Cases()[info.param.index].name;
                         });

}  // namespace
