// The sample host end to end against the simulated camera, through the device list stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "probe_ids.h"
#include "sim_camera_ids.h"
#include "sim_device.h"
#include "simworld_env.h"

using namespace simworld;

namespace {

// Friendly name of the plugged simulated device; Quoted() wraps it in double quotes for the host's
// command line, and the list test looks for it by this name.
constexpr wchar_t kName[] = L"Host Test Camera";

// Reads the whole file; a missing file gives an empty vector, which the size checks then reject.
std::vector<char> ReadFileBytes(const std::wstring& path) {
  std::ifstream f(path.c_str(), std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// GetTempPathW returns the folder with a trailing backslash, so the name is appended directly.
std::wstring TempPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + name;
}

// Loads and registers the simulated camera once per suite, then plugs a fresh simulated device
// named kName before each test and unplugs it after; if registration failed, every test is
// skipped.
class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    camera = LoadLibraryW((ExeFolder() + qel::sim::kSimCameraModule).c_str());
    if (!camera) return;
    using RegFn = HRESULT(WINAPI*)();
    auto reg = reinterpret_cast<RegFn>(
        reinterpret_cast<void*>(GetProcAddress(camera, "DllRegisterServer")));
    // registered stays false when the module or its export is missing or registration fails, which
    // makes SetUp skip.
    registered = reg && SUCCEEDED(reg());
  }
  void SetUp() override {
    if (!registered) GTEST_SKIP() << "simcamera.dll is not built or does not register";
    id.friendlyName = kName;
    id.instance = L"7&2b3c4d5e&0&0000";
    id.clsid = qel::sim::kSimCameraClsidText;
    ASSERT_TRUE(PlugSimDevice(id));
  }
  void TearDown() override {
    if (registered) UnplugSimDevice(id);
  }
  static std::wstring Quoted() { return std::wstring(L"\"") + kName + L"\""; }

  static inline HMODULE camera = nullptr;
  static inline bool registered = false;
  SimDeviceId id;
};

TEST_F(HostTest, ListShowsTheSimulatedDeviceAndTheRegisteredVirtualCamera) {
  HostRun run = RunHost(L"list");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  bool sim = false, probe = false;
  // The host reports a count under "devices" and, for each index i, keys such as "device3.name",
  // "device3.path" and "device3.display_name".
  for (long long i = 0; i < run.Number("devices"); ++i) {
    std::string p = "device" + std::to_string(i);
    if (run.Get(p + ".name") == "Host Test Camera") {
      sim = true;
      EXPECT_NE(run.Get(p + ".path").find("vid_1234&pid_5678"), std::string::npos);
      // rfind with position 0 only matches at the start, so this checks the display name begins
      // with "@device:pnp:".
      EXPECT_EQ(run.Get(p + ".display_name").rfind("@device:pnp:", 0), 0u);
    }
    // The probe filter is registered by the environment under this name, so it must be listed
    // beside the plugged device.
    if (run.Get(p + ".name") == "Qel Probe Virtual Camera") probe = true;
  }
  EXPECT_TRUE(sim) << run.output;
  EXPECT_TRUE(probe) << run.output;
}

TEST_F(HostTest, FormatsListsEveryFamily) {
  HostRun run = RunHost(L"formats " + Quoted());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  long long n = run.Number("formats");
  ASSERT_GT(n, 0);
  // seen[k] records whether names[k] appeared as any format's subtype.
  bool seen[4] = {};
  const char* names[4] = {"YUY2", "MJPG", "RGB24", "I420"};
  for (long long i = 0; i < n; ++i) {
    std::string p = "format" + std::to_string(i);
    for (int k = 0; k < 4; ++k)
      if (run.Get(p + ".subtype") == names[k]) seen[k] = true;
    EXPECT_GT(run.Number(p + ".width"), 0) << p;
    EXPECT_GT(run.Number(p + ".interval"), 0) << p;
  }
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(seen[k]) << names[k];
}

struct CaptureCase {
  const char* name;
  const wchar_t* format;
  const char* subtype;
  long long width, height;
};

class HostCapture : public HostTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(HostCapture, DeliversTimedFramesOfTheChosenType) {
  const CaptureCase& c = GetParam();
  HostRun run = RunHost(L"capture " + Quoted() + L" --format \"" + c.format + L"\" --seconds 1.5");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Get("subtype"), c.subtype);
  EXPECT_EQ(run.Number("width"), c.width);
  // The absolute value makes a negative height, as for a top-down bitmap, count as the expected
  // size.
  EXPECT_EQ(std::llabs(run.Number("height")), c.height);
  // At least 10 frames in the 1.5 seconds requested.
  EXPECT_GE(run.Number("frames"), 10) << run.output;
  EXPECT_EQ(run.Get("time_monotonic"), "1") << run.output;
  EXPECT_GT(run.Number("last_time"), run.Number("first_time"));
  EXPECT_TRUE(run.Has("dropped"));
  EXPECT_EQ(run.Get("result"), "ok");
}

// The camera numbers the frames it delivers, so a host seeing each once reads every counter, one
// after the other, with a media time on each.
TEST_P(HostCapture, ReadsTheCameraFrameCounterOfEveryFrame) {
  const CaptureCase& c = GetParam();
  HostRun run = RunHost(L"capture " + Quoted() + L" --format \"" + c.format + L"\" --seconds 1.5");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const long long frames = run.Number("frames");
  ASSERT_GE(frames, 10) << run.output;
  EXPECT_EQ(run.Number("counter_read"), frames) << run.output;
  EXPECT_EQ(run.Number("counter_repeats"), 0) << run.output;
  EXPECT_EQ(run.Number("counter_gaps"), 0) << run.output;
  EXPECT_GT(run.Number("counter_first"), 0) << run.output;
  // With counters 5 to 14 and 10 frames: 14 - 5 + 1 = 10, so no counter between first and last is
  // missing.
  EXPECT_EQ(run.Number("counter_last") - run.Number("counter_first") + 1, frames) << run.output;
  EXPECT_EQ(run.Number("media_timed"), frames) << run.output;
  ASSERT_TRUE(run.Has("cpu_seconds") && run.Has("cpu_ms_per_frame")) << run.output;
  const double cpu = std::stod(run.Get("cpu_seconds"));
  EXPECT_GE(cpu, 0.0);
  // Both are printed to 3 decimals; seconds' rounding grows by 1000 / frames.
  EXPECT_NEAR(std::stod(run.Get("cpu_ms_per_frame")), cpu * 1000.0 / frames, 1.0 / frames + 0.002)
      << run.output;
}

// Each case's name field becomes the test name suffix, for example Yuy2.
INSTANTIATE_TEST_SUITE_P(
    Formats, HostCapture,
    ::testing::Values(CaptureCase{"Yuy2", L"640x480 YUY2", "YUY2", 640, 480},
                      CaptureCase{"Mjpg", L"320x240 MJPG", "MJPG", 320, 240},
                      CaptureCase{"Rgb24", L"320x240 RGB24", "RGB24", 320, 240},
                      CaptureCase{"I420", L"320x240 I420", "I420", 320, 240}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, SavesAnRgbFrameAsBmp) {
  std::wstring file = TempPath(L"simhost_frame.bmp");
  DeleteFileW(file.c_str());
  HostRun run = RunHost(L"capture " + Quoted() + L" --format \"320x240 RGB24\" --seconds 1 " +
                        L"--save-frame \"" + file + L"\"");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Get("saved_frame_format"), "bmp");
  std::vector<char> bmp = ReadFileBytes(file);
  // 14-byte file header plus 40-byte info header plus 320 * 240 * 3 = 230400 pixel bytes; rows of
  // 960 bytes need no padding to a multiple of 4.
  ASSERT_EQ(bmp.size(), 14u + 40u + 320u * 240u * 3u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  DeleteFileW(file.c_str());
}

TEST_F(HostTest, SavesAnMjpegFrameAsItsJpeg) {
  std::wstring file = TempPath(L"simhost_frame.jpg");
  DeleteFileW(file.c_str());
  HostRun run = RunHost(L"capture " + Quoted() + L" --format \"320x240 MJPG\" --seconds 1 " +
                        L"--save-frame \"" + file + L"\"");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Get("saved_frame_format"), "raw");
  std::vector<char> jpg = ReadFileBytes(file);
  ASSERT_GT(jpg.size(), 4u);
  // A JPEG begins with the FF D8 marker and ends with FF D9, so the saved bytes must be one whole
  // JPEG image.
  EXPECT_EQ(static_cast<unsigned char>(jpg[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpg[1]), 0xD8);
  EXPECT_EQ(static_cast<unsigned char>(jpg[jpg.size() - 2]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpg[jpg.size() - 1]), 0xD9);
  DeleteFileW(file.c_str());
}

TEST_F(HostTest, BmpOfANonRgbFormatFailsAndLeavesNoFile) {
  std::wstring file = TempPath(L"simhost_yuy2.bmp");
  DeleteFileW(file.c_str());
  HostRun run = RunHost(L"capture " + Quoted() + L" --format \"320x240 YUY2\" --seconds 1 " +
                        L"--save-frame \"" + file + L"\"");
  // The host exits with 7 here and must not create the file at all.
  EXPECT_EQ(run.exitCode, 7) << run.output;
  EXPECT_TRUE(run.Has("error"));
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

struct FailureCase {
  const char* name;
  std::wstring args;
  int exitCode;
};

class HostFailure : public HostTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HostFailure, ExitsWithItsCodeAndAMessage) {
  HostRun run = RunHost(GetParam().args);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
  EXPECT_TRUE(run.Has("error")) << run.output;
}

// Exit code 1 for a bad command, 2 for a device that is not found, 3 for a format, rate or stream
// configuration that cannot be used.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostFailure,
    ::testing::Values(
        FailureCase{"Usage", L"bogus", 1},
        FailureCase{"NoSuchDevice", L"capture \"No Such Camera\" --seconds 1", 2},
        FailureCase{"NoSuchFormat",
                    L"capture \"Host Test Camera\" --format \"123x45 YUY2\" --seconds 1", 3},
        FailureCase{"FpsOutOfRange",
                    L"capture \"Host Test Camera\" --format 0 --fps 1000 --seconds 1", 3},
        FailureCase{"ProbeHasNoStreamConfig", L"formats \"Qel Probe Virtual Camera\"", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, UnpluggedDeviceIsNotFound) {
  // Once the device is unplugged mid-test, the host gets the same exit code 2 as for an unknown
  // name.
  ASSERT_TRUE(UnplugSimDevice(id));
  HostRun run = RunHost(L"formats " + Quoted());
  EXPECT_EQ(run.exitCode, 2) << run.output;
}

}  // namespace
