/*
 * Shared fixture and helpers for the video tests. SetUp registers simaudio.dll once per process
 * and plugs the simulated microphone before each test. TearDown destroys the library's device
 * object and then unplugs the microphone. OpenByName calls the creation export twice: first at
 * index 0 to learn how many video devices there are, then at the index whose name matches. PumpFor
 * keeps the test windows' messages flowing while the library's graph works.
 */
#include "video_world.h"

#include "qel_utility.h"
#include "sim_audio_devices.h"

namespace utility_test {
namespace {

// Returns false if the module does not load, lacks DllRegisterServer, or the call does not return
// S_OK.
bool RegisterSimAudio() {
  using RegFn = HRESULT(WINAPI*)();
  HMODULE m = LoadLibraryW((ExeFolder() + L"simaudio.dll").c_str());
  if (!m) return false;
  auto fn = reinterpret_cast<RegFn>(reinterpret_cast<void*>(GetProcAddress(m, "DllRegisterServer")));
  return fn && fn() == S_OK;
}

}  // namespace

// "?" marks a failed query, which is distinct from the empty name given before any snapshot.
std::wstring LastSnapshotName() {
  char buffer[260] = {};
  if (QEL_QuerySnapshotImageName(buffer) != 0) return L"?";
  return media_test::Widen(buffer);
}

void VideoTest::SetUp() {
  MediaTest::SetUp();
  // The static local runs registration only on the first SetUp. Later tests reuse its result, so
  // one failure fails every test.
  static const bool registered = RegisterSimAudio();
  ASSERT_TRUE(registered) << "simaudio.dll could not be registered";
  ASSERT_TRUE(qel::sim::PlugSimAudioDevice(kSimMicrophone));
}

void VideoTest::TearDown() {
  QEL_DestoryDeviceObject();
  qel::sim::UnplugSimAudioDevice(kSimMicrophone);
  MediaTest::TearDown();
}

std::unique_ptr<SimCamera> VideoTest::PlugCamera(const std::wstring& pid,
                                                 const std::wstring& instance) {
  // EXPECT rather than ASSERT: the camera is returned even if plugging failed, and the later open
  // then fails by name.
  auto camera = std::make_unique<SimCamera>(pid, instance, L"usbvideo", L"");
  EXPECT_TRUE(camera->Plugged());
  return camera;
}

// The first device whose narrowed name matches wins. Returns -1 if none of the count entries
// matches or every query fails.
int VideoTest::VideoIndexOf(const std::wstring& name, int count) {
  const std::string wanted = media_test::Narrow(name);
  for (int i = 0; i < count; ++i) {
    char buffer[260] = {};
    if (QEL_QueryVideoDeviceName(i, buffer) == 0 && wanted == buffer) return i;
  }
  return -1;
}

int32_t VideoTest::OpenByName(const std::wstring& name, int32_t previewIndex, HWND window) {
  int32_t v = 0, a = 0, p = 0, s = 0;
  // A result of 1 means creation failed outright. Otherwise v now holds the device count used for
  // the name search.
  if (QEL_CreateVideoRenderByIndex(0, 0, 0, 0, &v, &a, &p, &s, window) == 1) return 1;
  const int index = VideoIndexOf(name, v);
  if (index < 0) return 1;
  // Reopens on the found camera with audio 0 and still 0; its result, even a negative one, goes to
  // the caller.
  return QEL_CreateVideoRenderByIndex(index, 0, previewIndex, 0, &v, &a, &p, &s, window);
}

void VideoTest::PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  // The unsigned subtraction keeps the elapsed time correct across a tick-count wrap.
  while (GetTickCount() - start < ms) {
    media_test::TestWindow::Pump();
    Sleep(10);
  }
}

// A failed ASSERT returns early, leaving *fps unchanged.
void VideoTest::MeasurePreviewFps(DWORD ms, int32_t* fps) {
  ASSERT_EQ(QEL_CountFPS(1), 0);
  PumpFor(ms);
  ASSERT_EQ(QEL_QueryFPSInformation(fps), 0);
}

}  // namespace utility_test
