// The virtual camera end to end under the broker: registration, the device list with the physical
// camera hidden, frames through a real host graph, and unregistration.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "e2e_fixture.h"
#include "loaded_share.h"

using namespace vcam_e2e;

namespace {

TEST_F(VirtualCameraE2e, ListedInPlaceOfTheHiddenCameraAndGoneAfterUnregistration) {
  Broker broker;
  ASSERT_TRUE(broker.Start(folder.Path()));
  std::string list = List();
  EXPECT_NE(list.find("name=Varo 3MP Camera"), std::string::npos) << list;
  EXPECT_EQ(list.find("name=Varo Sim Camera"), std::string::npos) << list;
  ASSERT_TRUE(broker.Stop());
  list = List();
  EXPECT_NE(list.find("name=Varo Sim Camera"), std::string::npos) << list;

  ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro.ax", "DllUnregisterServer"), S_OK);
  list = List();
  EXPECT_EQ(list.find("Varo 3MP Camera"), std::string::npos) << list;
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{ADCF9E5F-B7CB-43ED-8003-21FA8E98D1E5}", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                          L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
                          L"{ADCF9E5F-B7CB-43ED-8003-21FA8E98D1E5}",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
}

struct CaptureCase {
  const wchar_t* format;
  const char* subtype;
};

class VirtualCameraCapture : public VirtualCameraE2e, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(VirtualCameraCapture, DeliversTheCamerasFramesWithIncreasingTimes) {
  Broker broker;
  ASSERT_TRUE(broker.Start(folder.Path()));
  DWORD code = 1;
  std::string out = RunProgram(L"simhost.exe", std::wstring(L"capture \"Varo 3MP Camera\" --format \"") +
                                            GetParam().format + L"\" --seconds 2",
                        &code);
  EXPECT_EQ(code, 0u) << out;
  EXPECT_NE(out.find(std::string("subtype=") + GetParam().subtype), std::string::npos) << out;
  // Every format here runs at 30 fps; the frames must keep a loaded machine's share of that.
  const double seconds = std::strtod(TextField(out, "seconds").c_str(), nullptr);
  const double firstFrame = static_cast<double>(Field(out, "first_time")) / 1e7;
  EXPECT_GE(Field(out, "frames"), std::max(10L, LoadedMachineFrames(30, seconds, firstFrame)))
      << out;
  EXPECT_EQ(Field(out, "non_increasing"), 0) << out;
  EXPECT_EQ(Field(out, "untimed"), 0) << out;
  EXPECT_GE(Field(out, "first_time"), 0) << out;
  // Near the start of the stream, well inside the 2 s capture: the first frame waits for the
  // camera's own graph to start, which a loaded machine has been seen to take 0.56 s for.
  EXPECT_LT(Field(out, "first_time"), 20000000) << out;
  ASSERT_TRUE(broker.Stop());
}

INSTANTIATE_TEST_SUITE_P(Formats, VirtualCameraCapture,
                         ::testing::Values(CaptureCase{L"640x480 YUY2", "YUY2"},
                                           CaptureCase{L"640x480 MJPG", "MJPG"},
                                           CaptureCase{L"320x240 RGB24", "RGB24"},
                                           CaptureCase{L"640x480 I420", "I420"}));

}  // namespace
