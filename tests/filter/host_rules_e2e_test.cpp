// The virtual camera's rules for named host programs, end to end under the broker: the sample host
// and the host probe are copied under those names and open "Varo 3MP Camera" (or, over the
// simulated VGA camera, "Varo  VGA Camera") in their own process.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_fixture.h"

using namespace vcam_e2e;

namespace {

constexpr wchar_t kVgaCameraName[] = L"Varo  VGA Camera";

class HostRules : public VirtualCameraE2e {
 protected:
  void SetUp() override {
    VirtualCameraE2e::SetUp();
    if (HasFatalFailure()) return;
    if (vga_) {
      ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro2.ax", "DllRegisterServer"), S_OK);
      const std::wstring path = SimDevicePath(camera);
      ASSERT_EQ(SimCamCtl(L"plug", nullptr, path), 0u);
      ASSERT_EQ(SimCamCtl(L"fault register none", nullptr, path), 0u);
      ASSERT_TRUE(broker.Start(folder.Path(), "[QELRegistryTool]\r\nVID=2345\r\nPID=5690\r\n"));
    } else {
      ASSERT_TRUE(broker.Start(folder.Path()));
    }
  }
  void TearDown() override {
    broker.Stop();
    if (vga_) CallExport(ExecutableFolder() + L"tandro2.ax", "DllUnregisterServer");
    VirtualCameraE2e::TearDown();
  }

  // Before SetUp: the VGA build over the simulated VGA camera instead of the 3 MP pair.
  void UseVgaBuild(bool vga) {
    vga_ = vga;
    if (!vga) return;
    UseVgaSensorCamera();
  }
  const wchar_t* CameraName() const { return vga_ ? kVgaCameraName : kVirtualCameraName; }

  // Copies a program beside this test into the test's folder under another name.
  std::wstring CopyAs(const std::wstring& program, const std::wstring& name) {
    std::wstring path = folder.Path() + name;
    EXPECT_TRUE(CopyFileW((ExecutableFolder() + program).c_str(), path.c_str(), FALSE)) << GetLastError();
    return path;
  }

  std::string Run(const std::wstring& path, const std::wstring& args, DWORD* code) {
    return RunProgramAt(path, args, code, 90000);
  }

  static std::wstring Quoted(const wchar_t* s) { return std::wstring(L"\"") + s + L"\""; }

  // The formats a host of that name is offered, as "WIDTHxHEIGHT SUBTYPE", in order.
  std::vector<std::string> OfferedTo(const wchar_t* host) {
    DWORD code = 1;
    std::string out = Run(CopyAs(L"simhost.exe", host), L"formats " + Quoted(CameraName()), &code);
    EXPECT_EQ(code, 0u) << out;
    std::vector<std::string> offered;
    const long n = Field(out, "formats");
    EXPECT_GT(n, 0) << out;
    for (long i = 0; i < n; ++i) {
      std::string p = "format" + std::to_string(i);
      offered.push_back(std::to_string(Field(out, p + ".width")) + "x" +
                        std::to_string(Field(out, p + ".height")) + " " + TextField(out, p + ".subtype"));
    }
    return offered;
  }

  Broker broker;

 private:
  bool vga_ = false;
};

class HostBuild : public HostRules, public ::testing::WithParamInterface<bool> {
 protected:
  HostBuild() { UseVgaBuild(GetParam()); }
};

std::string BuildName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Vga" : "ThreeMp"; }

// ---- restricted hosts ----

TEST_P(HostBuild, ARestrictedHostIsOfferedOnlyYuy2UpTo640Wide) {
  std::vector<std::string> restricted;
  for (const wchar_t* name : {L"skype.exe", L"Skype.EXE", L"msnmsgr.exe"}) {
    SCOPED_TRACE(std::string(name, name + wcslen(name)));
    restricted = OfferedTo(name);
    for (const std::string& f : restricted) {
      const long width = std::stol(f);
      EXPECT_GT(width, 0) << f;
      EXPECT_LE(width, 640) << f;
      EXPECT_EQ(f.substr(f.find(' ') + 1), "YUY2") << f;
    }
  }
  const std::vector<std::string> other = OfferedTo(L"skype2.exe");
  if (GetParam()) {
    // The VGA build offers every host the same: the camera's YUY2 formats up to 640x480, of which
    // 160x120 is the smallest (neither its MJPG nor its 800x600 YUY2).
    EXPECT_EQ(other, restricted);
    EXPECT_NE(std::find(other.begin(), other.end(), "640x480 YUY2"), other.end());
    EXPECT_NE(std::find(other.begin(), other.end(), "160x120 YUY2"), other.end());
  } else {
    // Another host sees the camera's other families and sizes.
    auto any = [&other](auto test) { return std::any_of(other.begin(), other.end(), test); };
    EXPECT_TRUE(any([](const std::string& f) { return f.substr(f.find(' ') + 1) == "MJPG"; }));
    EXPECT_TRUE(any([](const std::string& f) { return f.rfind("1280x", 0) == 0; }));
  }
}

struct RestrictedCase {
  const wchar_t* asked;  // the host's format choice
  bool connects;         // false: no such format for this host
  const char* name;
  bool vga = false;      // the VGA build over the VGA camera
};

class RestrictedHostCapture : public HostRules, public ::testing::WithParamInterface<RestrictedCase> {
 protected:
  RestrictedHostCapture() { UseVgaBuild(GetParam().vga); }
};

TEST_P(RestrictedHostCapture, GetsOnly320x240Yuy2WhateverItAsksFor) {
  DWORD code = 1;
  std::string out = Run(CopyAs(L"simhost.exe", L"skype.exe"),
                        L"capture " + Quoted(CameraName()) + L" --format \"" + GetParam().asked +
                            L"\" --seconds 2",
                        &code);
  if (!GetParam().connects) {
    EXPECT_NE(code, 0u) << out;
    EXPECT_EQ(Field(out, "frames"), -1) << out;
    return;
  }
  ASSERT_EQ(code, 0u) << out;
  EXPECT_EQ(TextField(out, "subtype"), "YUY2") << out;
  EXPECT_EQ(Field(out, "width"), 320) << out;
  EXPECT_EQ(Field(out, "height"), 240) << out;
  EXPECT_GT(Field(out, "frames"), 20) << out;
  EXPECT_EQ(Field(out, "non_increasing"), 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Formats, RestrictedHostCapture,
                         ::testing::Values(RestrictedCase{L"320x240 YUY2", true, "Yuy2At320"},
                                           RestrictedCase{L"640x480 YUY2", true, "Yuy2At640"},
                                           RestrictedCase{L"176x144 YUY2", true, "Yuy2At176"},
                                           RestrictedCase{L"640x480 MJPG", false, "Mjpg"},
                                           RestrictedCase{L"1280x720 YUY2", false, "Yuy2At1280"},
                                           RestrictedCase{L"320x240 YUY2", true, "VgaYuy2At320", true},
                                           RestrictedCase{L"640x480 YUY2", true, "VgaYuy2At640", true},
                                           RestrictedCase{L"160x120 YUY2", true, "VgaYuy2At160", true},
                                           RestrictedCase{L"640x480 MJPG", false, "VgaMjpg", true},
                                           RestrictedCase{L"800x600 YUY2", false, "VgaYuy2At800", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HostBuild, TheCapturePinOfARestrictedHostAcceptsOnly320x240Yuy2) {
  const std::wstring args = GetParam() ? L"accepts vga" : L"accepts";
  DWORD code = 1;
  std::string out = Run(CopyAs(L"vcam_host_probe.exe", L"skype.exe"), args, &code);
  ASSERT_EQ(code, 0u) << out;
  EXPECT_EQ(Field(out, "accepted"), 1) << out;
  EXPECT_EQ(TextField(out, "accepted0"), "320x240 YUY2") << out;
  // Elsewhere only the pin's current type, which is not 320x240 at first.
  out = Run(CopyAs(L"vcam_host_probe.exe", L"plainhost.exe"), args, &code);
  ASSERT_EQ(code, 0u) << out;
  EXPECT_GE(Field(out, "accepted"), 1) << out;
  EXPECT_EQ(out.find("=320x240 YUY2"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Builds, HostBuild, ::testing::Values(false, true), BuildName);

// ---- reattach hosts ----

struct ReattachCase {
  const wchar_t* program;
  const wchar_t* mode;  // whether the first graph still runs while the second object is made
  bool reattach;
  const char* name;
};

class ReattachHost : public HostRules, public ::testing::WithParamInterface<ReattachCase> {};

TEST_P(ReattachHost, ASecondObjectTakesTheCameraFromTheFirst) {
  const ReattachCase& c = GetParam();
  DWORD code = 1;
  std::string out = Run(CopyAs(L"vcam_host_probe.exe", c.program), std::wstring(L"reattach ") + c.mode, &code);
  ASSERT_EQ(code, 0u) << out;
  ASSERT_EQ(TextField(out, "result"), "ok") << out;
  EXPECT_GE(Field(out, "first.frames"), 10) << out;
  EXPECT_EQ(TextField(out, "second.connect"), "0x00000000") << out;
  EXPECT_GE(Field(out, "second.frames"), 10) << out;
  // The host's own references to the first object are left alone.
  EXPECT_EQ(Field(out, "first.references_kept"), 1) << out;
  for (const char* step : {"second.stop", "first.stop"})
    EXPECT_EQ(TextField(out, step), "0x00000000") << step << "\n" << out;
  if (c.reattach) {
    // The first object's capture connection went to the second: it gets no frames any more, and
    // its pin, left without an allocator, cannot start streaming again (Wine's graph reports that
    // when it pauses the filter on the way to Stop).
    EXPECT_EQ(Field(out, "first.frames_meanwhile"), 0) << out;
    EXPECT_EQ(Field(out, "first.frames_after"), 0) << out;
    std::string stop = TextField(out, "first.stop_after");
    EXPECT_TRUE(stop == "0x00000000" || stop == "0x8004020A") << out;  // VFW_E_NO_ALLOCATOR
  } else {
    // Elsewhere both objects keep the camera and take their turns.
    EXPECT_EQ(TextField(out, "first.rerun"), "0x00000000") << out;
    EXPECT_GE(Field(out, "first.frames_after"), 10) << out;
    EXPECT_EQ(TextField(out, "first.stop_after"), "0x00000000") << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ReattachHost,
    ::testing::Values(ReattachCase{L"labview.exe", L"stopped", true, "LabviewStopped"},
                      ReattachCase{L"labview.exe", L"running", true, "LabviewRunning"},
                      ReattachCase{L"Mu302Viewer.exe", L"stopped", true, "Mu302Stopped"},
                      ReattachCase{L"labview64.exe", L"stopped", false, "Labview64Stopped"},
                      ReattachCase{L"plainhost.exe", L"stopped", false, "PlainStopped"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
