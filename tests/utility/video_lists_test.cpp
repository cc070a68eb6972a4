// Device and format lists through the video exports: what the library reports of the simulated
// cameras and the simulated microphone, the selections, the capture pin's page, the guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "debug_output_reader.h"
#include "frame_dismisser.h"
#include "media_fixture.h"
#include "probe_ids.h"
#include "qel_utility.h"
#include "video_world.h"

using namespace utility_test;

namespace {

HRESULT CallProbe(const char* name) {
  using RegFn = HRESULT(WINAPI*)();
  HMODULE m = LoadLibraryW((ExeFolder() + simworld::kProbeModule).c_str());
  auto fn = m ? reinterpret_cast<RegFn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
  return fn ? fn() : E_FAIL;
}

class VideoListsTest : public VideoTest {
 protected:
  struct Counts {
    int32_t video = -7, audio = -7, preview = -7, still = -7;
  };
  int32_t OpenByIndex(int32_t video, int32_t audio, int32_t preview, int32_t still, Counts* c) {
    return QEL_CreateVideoRenderByIndex(video, audio, preview, still, &c->video, &c->audio,
                                        &c->preview, &c->still, window_.Get());
  }
  // Opens the named camera; the counts are those of the last creation.
  int32_t Open(const std::wstring& name, Counts* c, int32_t audio = 0) {
    if (OpenByIndex(0, 0, 0, 0, c) == 1) return 1;
    const int index = VideoIndexOf(name, c->video);
    if (index < 0) return 1;
    return OpenByIndex(index, audio, 0, 0, c);
  }
  media_test::TestWindow window_{64, 64};
};

TEST_F(VideoListsTest, ExportsBeforeCreationReturnOne) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  EXPECT_EQ(QEL_ChangePreviewFormatByIdx(0), 1);
  EXPECT_TRUE(reader.Traced("g_pVD==NULL!"));
  char buffer[260];
  int32_t w = 0, h = 0, n = 0;
  EXPECT_EQ(QEL_QueryVideoDeviceName(0, buffer), 1);
  EXPECT_EQ(QEL_QueryPreviewFormatInfo(0, &w, &h, buffer), 1);
  EXPECT_EQ(QEL_SnapshotCurrentResolution(), 1);
  EXPECT_EQ(QEL_SnapshotCurrentResolutionRaw(), 1);
  EXPECT_EQ(QEL_StillPinSnapshot(), 1);
  EXPECT_EQ(QEL_SetSnapshotFormat(0, 0), 1);
  EXPECT_EQ(QEL_QueryFPSInformation(&n), 1);
  EXPECT_EQ(QEL_VideoDevicePreviewOn(1), 1);
}

TEST_F(VideoListsTest, DevicesAndFormatsOfTheSimulatedWorld) {
  auto camera = PlugCamera(L"5678", L"7&7e572001&0&0000");
  Counts c;
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", &c), 0);
  EXPECT_GE(c.video, 1);
  EXPECT_GE(c.audio, 1);
  EXPECT_EQ(c.preview, 48);  // YUY2, MJPG, RGB24, I420 at 12 sizes each
  EXPECT_EQ(c.still, 52);    // and one still-only size per kind

  char name[260] = {};
  ASSERT_EQ(QEL_QueryAudioDeviceName(0, name), 0);
  EXPECT_STREQ(name, "Sim Microphone QEL");

  struct Entry {
    bool still;
    int32_t index, width, height;
    const char* name;
  } entries[] = {
      {false, 0, 160, 120, "YUY2"},    {false, 11, 2592, 1944, "YUY2"}, {false, 12, 160, 120, "MJPG"},
      {false, 28, 640, 480, "RGB24"},  {false, 36, 160, 120, "I420"},   {true, 0, 160, 120, "YUY2"},
      {true, 48, 3264, 2448, "YUY2"},  {true, 51, 3264, 2448, "I420"},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(testing::Message() << (e.still ? "still " : "preview ") << e.index);
    int32_t w = 0, h = 0;
    name[0] = '\0';
    const int32_t r = e.still ? QEL_QueryStillFormatInfo(e.index, &w, &h, name)
                              : QEL_QueryPreviewFormatInfo(e.index, &w, &h, name);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(w, e.width);
    EXPECT_EQ(h, e.height);
    EXPECT_STREQ(name, e.name);
  }
}

TEST_F(VideoListsTest, QueriesOutsideTheListsOrWithoutOutputsGiveMinusFour) {
  auto camera = PlugCamera(L"5678", L"7&7e572002&0&0000");
  Counts c;
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", &c), 0);
  char name[260];
  int32_t w = 0, h = 0;
  EXPECT_EQ(QEL_QueryVideoDeviceName(c.video, name), -4);
  EXPECT_EQ(QEL_QueryVideoDeviceName(-1, name), -4);
  EXPECT_EQ(QEL_QueryAudioDeviceName(c.audio, name), -4);
  EXPECT_EQ(QEL_QueryPreviewFormatInfo(c.preview, &w, &h, name), -4);
  EXPECT_EQ(QEL_QueryStillFormatInfo(c.still, &w, &h, name), -4);
  EXPECT_EQ(QEL_QueryVideoDeviceName(0, nullptr), -4);
  EXPECT_EQ(QEL_QueryPreviewFormatInfo(0, nullptr, &h, name), -4);
  EXPECT_EQ(QEL_QueryStillFormatInfo(0, &w, &h, nullptr), -4);
  EXPECT_EQ(QEL_QueryFPSInformation(nullptr), -4);
  EXPECT_EQ(QEL_ShowVideoDeviceCapturePinDlg(nullptr), -4);
  EXPECT_EQ(QEL_SetSnapshotFormat(3, 0), -4);
  EXPECT_EQ(QEL_SetSnapshotFormat(-1, 0), -4);
  EXPECT_EQ(QEL_QuerySnapshotImageName(nullptr), -4);
}

TEST_F(VideoListsTest, VideoIndexBeyondTheListGivesOneAndLeavesTheCounts) {
  auto camera = PlugCamera(L"5678", L"7&7e572003&0&0000");
  Counts c;
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", &c), 0);
  Counts after;
  EXPECT_EQ(OpenByIndex(c.video, 0, 0, 0, &after), 1);
  EXPECT_EQ(after.video, -7);
  EXPECT_EQ(after.audio, -7);
  EXPECT_EQ(after.preview, -7);
  EXPECT_EQ(after.still, -7);
}

TEST_F(VideoListsTest, AnAudioIndexBeyondTheListMeansNoAudio) {
  auto camera = PlugCamera(L"5678", L"7&7e572004&0&0000");
  Counts c;
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", &c, 99), 0);
  FrameDismisser dismisser;
  EXPECT_EQ(QEL_ShowAudioDevicePropertyPage(), 0);  // no audio filter: nothing shown
  EXPECT_EQ(dismisser.Dismissed(), 0);
}

TEST_F(VideoListsTest, NoVideoDeviceGivesOne) {
  ASSERT_EQ(CallProbe("DllUnregisterServer"), S_OK);
  Counts c;
  const int32_t result = OpenByIndex(0, 0, 0, 0, &c);
  ASSERT_EQ(CallProbe("DllRegisterServer"), S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(c.video, -7);
  // The object exists all the same, with empty lists.
  char name[260];
  EXPECT_EQ(QEL_QueryVideoDeviceName(0, name), -4);
}

TEST_F(VideoListsTest, CapturePinPageReportsTheFormatSetAfterIt) {
  auto camera = PlugCamera(L"5678", L"7&7e572005&0&0000");
  Counts c;
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", &c), 0);
  ASSERT_EQ(QEL_ChangePreviewFormatByIdx(26), 0);  // RGB24 320x240
  int32_t index = -7;
  {
    FrameDismisser dismisser;
    ASSERT_EQ(QEL_ShowVideoDeviceCapturePinDlg(&index), 0);
    EXPECT_EQ(dismisser.Dismissed(), 1);  // the pin's page was shown, and closed
  }
  EXPECT_EQ(index, 26);
  PumpFor(800);
  RECT client{};
  GetClientRect(window_.Get(), &client);
  EXPECT_EQ(client.right, 320);
}

// The device's page frame is owned by the desktop, not by the program's window: the window stays
// enabled while it is up.
TEST_F(VideoListsTest, TheVideoDevicesPagesAreShownOverTheDesktop) {
  auto camera = PlugCamera(L"5678", L"7&7e572007&0&0000");
  Counts c;
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", &c), 0);
  const std::vector<HWND> before = ProcessWindows();
  std::atomic<bool> stop{false}, seen{false}, owned{false}, programDisabled{false};
  std::thread watcher([&] {
    while (!stop && !seen) {
      for (HWND w : ProcessWindows()) {
        if (std::find(before.begin(), before.end(), w) != before.end()) continue;
        owned = GetWindow(w, GW_OWNER) != nullptr;
        programDisabled = !IsWindowEnabled(window_.Get());
        seen = true;
        break;
      }
      Sleep(20);
    }
  });
  {
    FrameDismisser dismisser(600);
    EXPECT_EQ(QEL_ShowVideoDevicePropertyPage(), 0);
    EXPECT_EQ(dismisser.Dismissed(), 1);
    // The simulated microphone has no pages: nothing is shown.
    EXPECT_EQ(QEL_ShowAudioDevicePropertyPage(), 0);
    EXPECT_EQ(dismisser.Dismissed(), 1);
  }
  stop = true;
  watcher.join();
  ASSERT_TRUE(seen) << "no frame was seen";
  EXPECT_FALSE(owned) << "the frame has an owner window";
  EXPECT_FALSE(programDisabled) << "the program's window was disabled by the frame";
}

// The still half: the selection reaches the still pin (a still comes at the selected size), and an
// index outside the still list is refused and changes nothing. The preview list has no still-only
// size.
TEST_F(VideoListsTest, StillSelectionAndLargestSizesComeFromTheirOwnLists) {
  auto camera = PlugCamera(L"5678", L"7&7e572006&0&0000");
  Counts c;
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", &c), 0);
  // The still-only size exists only on the still pin: asking the preview for it is refused and
  // changes nothing.
  EXPECT_EQ(QEL_ChangePreviewFormatBySize(3264, 2448), -4);
  PumpFor(800);
  RECT client{};
  GetClientRect(window_.Get(), &client);
  EXPECT_EQ(client.right, 160);
  ASSERT_EQ(QEL_SnapshotDisablePopUpImage(1), 0);
  const struct {
    int32_t index;
    int32_t result;
    int width, height;
  } cases[] = {
      {4, 0, 640, 480},     // YUY2 640x480
      {1, 0, 176, 144},     // YUY2 176x144
      {52, -4, 176, 144},   // outside the list: refused, the selection stays
      {-1, -4, 176, 144},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.index);
    EXPECT_EQ(QEL_ChangeStillFormatByIdx(k.index), k.result);
    PumpFor(500);
    ASSERT_EQ(QEL_StillPinSnapshot(), 0);
    char name[260] = {};
    ASSERT_EQ(QEL_QueryStillSnapshotImageName(name), 0);
    const media_test::Picture still = media_test::ReadImageFile(media_test::Widen(name));
    EXPECT_EQ(still.width, k.width);
    EXPECT_EQ(still.height, k.height);
  }
}

// A preview index outside the list is refused with -4 and is not stored: a rebuild afterwards
// (here the stop of a capture) still takes the format selected before.
TEST_F(VideoListsTest, APreviewIndexOutsideTheListIsRefusedAndNotStored) {
  auto camera = PlugCamera(L"5678", L"7&7e572008&0&0000");
  Counts c;
  ASSERT_EQ(Open(L"Varo Sim Camera 5678", &c), 0);
  ASSERT_EQ(QEL_ChangePreviewFormatByIdx(4), 0);  // YUY2 640x480
  for (int32_t index : {48, -1, 1000}) EXPECT_EQ(QEL_ChangePreviewFormatByIdx(index), -4);
  EXPECT_EQ(QEL_StopCapture(), 0);
  PumpFor(1000);
  RECT client{};
  GetClientRect(window_.Get(), &client);
  EXPECT_EQ(client.right, 640);
}

}  // namespace
