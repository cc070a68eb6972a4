// The VGA build (tandro2.ax) end to end under the broker, over the simulated VGA sensor camera:
// registration beside the 3 MP build, one YUY2 pin up to 640x480, capture at each size, and the
// camera's power lifecycle read from its journal: the register file at the first Run of a power-up,
// the power-down at Stop, the wake and 5 black frames at the next Run, the 320 and 160 pixel files,
// a camera without the file, and a camera that has gone at Stop.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "camera_bind_lock.h"
#include "contract_security.h"
#include "e2e_fixture.h"
#include "host_process.h"
#include "identity_vga.h"
#include "loaded_share.h"
#include "media_type.h"
#include "register_access.h"
#include "register_port_mutex.h"
#include "vcam_graph.h"

using namespace vcam_e2e;

namespace {

using Strings = std::vector<std::string>;
constexpr DWORD kFramesWithinMs = 15000;
constexpr wchar_t kVgaName[] = L"Varo  VGA Camera";

class VgaBuild : public VirtualCameraE2e {
 protected:
  VgaBuild() { UseVgaSensorCamera(); }
  void SetUp() override {
    VirtualCameraE2e::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro2.ax", "DllRegisterServer"), S_OK);
    path = SimDevicePath(camera);
    ASSERT_EQ(Ctl(L"plug"), 0u);
    ASSERT_EQ(Ctl(L"fault register none"), 0u);
    ASSERT_EQ(Ctl(L"fault address 0 none"), 0u);
    ASSERT_EQ(Ctl(L"power-cycle"), 0u);
    WriteFile(L"vga_e2e_VGA.txt", "F100 11\nF101 22\n");
    WriteFile(L"vga_e2e_QVGA.txt", "F200 33\n");
    WriteFile(L"vga_e2e_QQVGA.txt", "F300 44\n");
  }
  void TearDown() override {
    graph.Destroy();
    broker.Stop();
    for (const wchar_t* f : {L"vga_e2e_VGA.txt", L"vga_e2e_QVGA.txt", L"vga_e2e_QQVGA.txt"})
      DeleteFileW((ExecutableFolder() + f).c_str());
    Ctl(L"plug");
    CallExport(ExecutableFolder() + L"tandro2.ax", "DllUnregisterServer");
    VirtualCameraE2e::TearDown();
  }
  static void WriteFile(const wchar_t* name, const std::string& text) {
    UniqueHandle f(CreateFileW((ExecutableFolder() + name).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr));
    DWORD n = 0;
    ::WriteFile(f.Get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  }
  DWORD Ctl(const std::wstring& args, std::string* out = nullptr) { return SimCamCtl(args, out, path); }
  long Journal() { return SimStatus("journalCount", path); }
  Strings AccessesSince(long mark) { return SimRegisterAccesses(mark, path); }
  bool StartBroker(const std::string& extra = "") {
    const std::string pid(camera.pid.begin(), camera.pid.end());
    return broker.Start(folder.Path(), "[QELRegistryTool]\r\nVID=2345\r\nPID=" + pid + "\r\n" + extra);
  }
  void Connect(int width, int height) {
    ASSERT_EQ(graph.Create(tandro::kIdentityVga.filter), S_OK);
    ASSERT_EQ(graph.SetCaptureFormat(width, height, MEDIASUBTYPE_YUY2), S_OK);
    ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
    ASSERT_EQ(log.Width(), width);
  }
  // Runs until `frames` frames came, then stops; the frames' counters (0 for a black frame).
  std::vector<uint32_t> RunFor(size_t frames) {
    log.Clear();
    EXPECT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(log.WaitForCount(frames, kFramesWithinMs));
    EXPECT_EQ(graph.Stop(), S_OK);
    std::vector<uint32_t> counters;
    for (const FrameRecord& f : log.Frames()) counters.push_back(f.counterRead ? f.counter : 0);
    return counters;
  }
  static size_t LeadingBlack(const std::vector<uint32_t>& counters) {
    size_t n = 0;
    while (n < counters.size() && counters[n] == 0) ++n;
    return n;
  }
  static size_t BlackAfter(const std::vector<uint32_t>& counters, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < counters.size(); ++i) n += counters[i] == 0;
    return n;
  }

  std::wstring path;
  Broker broker;
  CameraGraph graph;
  FrameLog log;
};

const Strings kPrepare = {"w D160=0001", "w D007=0000"};
const Strings kFile = {"w D160=0000", "r F433=0000", "w F100=0011", "w F101=0022", "w D160=0000",
                       "w F433=0002"};
const Strings kWake = {"w D160=0000", "r F433=0002", "w D160=0000", "r F007=0103", "w F007=0113",
                       "w D160=0002", "r 0207=00F1", "w 0207=00E1"};
const Strings kPowerDown = {"w D160=0000", "r F010=00F3", "w F010=0063", "w D160=0002", "r 0207=0061",
                            "w 0207=00F1", "w 0626=0002", "w D160=0000", "r F007=0103", "w F007=0103"};
const Strings kPowerDownAfterWake = {"w D160=0000", "r F010=0063", "w F010=0063", "w D160=0002",
                                     "r 0207=00E1", "w 0207=00F1", "w 0626=0002", "w D160=0000",
                                     "r F007=0113", "w F007=0103"};
Strings Join(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(VgaBuild, BothModulesAreListedSideBySideAndEachUnregistersOnlyItself) {
  std::string list = List();
  EXPECT_NE(list.find("Varo 3MP Camera"), std::string::npos) << list;
  EXPECT_NE(list.find("Varo  VGA Camera"), std::string::npos) << list;
  ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro2.ax", "DllUnregisterServer"), S_OK);
  list = List();
  EXPECT_NE(list.find("Varo 3MP Camera"), std::string::npos) << list;
  EXPECT_EQ(list.find("Varo  VGA Camera"), std::string::npos) << list;
  ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro2.ax", "DllRegisterServer"), S_OK);
  ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro.ax", "DllUnregisterServer"), S_OK);
  list = List();
  EXPECT_EQ(list.find("Varo 3MP Camera"), std::string::npos) << list;
  EXPECT_NE(list.find("Varo  VGA Camera"), std::string::npos) << list;
  ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro.ax", "DllRegisterServer"), S_OK);
}

class VgaPins : public VgaBuild, public ::testing::WithParamInterface<const wchar_t*> {
 protected:
  VgaPins() { camera.pid = GetParam(); }
};

// One capture pin, YUY2 only, nothing wider than 640 pixels: the camera's MJPG and 800x600 are
// not offered, and a camera with a still pin still gives one pin.
TEST_P(VgaPins, OneCapturePinWithTheCamerasYuy2FormatsUpTo640x480) {
  ASSERT_TRUE(StartBroker());
  ASSERT_EQ(graph.Create(tandro::kIdentityVga.filter), S_OK);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(graph.Camera()->EnumPins(pins.Put()), S_OK);
  std::vector<std::wstring> names;
  for (ComPtr<IPin> p; pins->Next(1, p.Put(), nullptr) == S_OK;) {
    PIN_INFO info{};
    ASSERT_EQ(p->QueryPinInfo(&info), S_OK);
    if (info.pFilter) info.pFilter->Release();
    names.push_back(info.achName);
  }
  EXPECT_EQ(names, std::vector<std::wstring>{L"Capture"});
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(graph.CapturePin()->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  std::vector<std::tuple<long, long, unsigned long>> offered;
  for (int i = 2; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK) << i;
    const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(*mt);
    ASSERT_TRUE(v);
    offered.emplace_back(v->bmiHeader.biWidth, v->bmiHeader.biHeight, mt->subtype.Data1);
    qel::dshow::DeleteMediaType(mt);
  }
  const unsigned long yuy2 = MEDIASUBTYPE_YUY2.Data1;
  EXPECT_EQ(offered, (std::vector<std::tuple<long, long, unsigned long>>{
                         {160, 120, yuy2}, {176, 144, yuy2}, {320, 240, yuy2}, {352, 288, yuy2},
                         {640, 480, yuy2}}));
}

// A still trigger on the filter succeeds: it is passed to the camera's unconnected still pin when
// it has one and takes nothing otherwise; either way the live stream goes on without losing a
// camera frame.
TEST_P(VgaPins, AStillTriggerNeverHoldsBackLiveFrames) {
  ASSERT_TRUE(StartBroker());
  ASSERT_NO_FATAL_FAILURE(Connect(320, 240));
  const long triggers = SimStatus("stillTriggers", path);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(10, kFramesWithinMs));
  EXPECT_EQ(graph.TriggerStillOnFilter(), S_OK);
  const size_t atTrigger = log.Count();
  ASSERT_TRUE(log.WaitForCount(atTrigger + 20, kFramesWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
  std::vector<FrameRecord> frames = log.Frames();
  for (size_t i = 1; i < frames.size(); ++i)
    EXPECT_EQ(frames[i].counter, frames[i - 1].counter + 1) << "frame " << i;
  // The camera's still pin has nothing behind it, so the camera takes no still either.
  EXPECT_EQ(SimStatus("stillTriggers", path), triggers);
}

INSTANTIATE_TEST_SUITE_P(Cameras, VgaPins, ::testing::Values(L"5690", L"5691"),
                         [](const auto& info) { return info.param == std::wstring(L"5690") ? "WithoutStillPin" : "WithStillPin"; });

class VgaCapture : public VgaBuild, public ::testing::WithParamInterface<std::pair<int, int>> {};

// At each size the first Run of a power-up gives the camera's own frames from the first one on.
TEST_P(VgaCapture, TheFirstRunOfAPowerUpDeliversTheCamerasFrames) {
  auto [w, h] = GetParam();
  ASSERT_TRUE(StartBroker());
  ASSERT_NO_FATAL_FAILURE(Connect(w, h));
  std::vector<uint32_t> counters = RunFor(10);
  ASSERT_GE(counters.size(), 10u);
  EXPECT_EQ(LeadingBlack(counters), 0u);
  for (size_t i = 1; i < counters.size(); ++i) EXPECT_GT(counters[i], counters[i - 1]) << i;
  for (const FrameRecord& f : log.Frames()) EXPECT_EQ(f.length, w * h * 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VgaCapture,
                         ::testing::Values(std::pair(160, 120), std::pair(176, 144), std::pair(320, 240),
                                           std::pair(352, 288), std::pair(640, 480)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// The lifecycle of one power-up at 640x480: file, power-down, wake with 5 black frames, power-down.
TEST_F(VgaBuild, FileAtTheFirstRunPowerDownAtStopWakeAndFiveBlackFramesAtTheNextRun) {
  ASSERT_TRUE(StartBroker());
  ASSERT_NO_FATAL_FAILURE(Connect(640, 480));
  long mark = Journal();
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(8, kFramesWithinMs));
  EXPECT_EQ(Join({kPrepare, {"w D160=0000", "w F6A0=0000"}, kFile}), AccessesSince(mark));
  EXPECT_EQ(LeadingBlack(std::vector<uint32_t>{log.Frames()[0].counter}), 0u);
  mark = Journal();
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(kPowerDown, AccessesSince(mark));

  mark = Journal();
  log.Clear();
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(12, kFramesWithinMs));
  EXPECT_EQ(Join({kPrepare, {"w D160=0000", "w F6A0=0000"}, kWake}), AccessesSince(mark));
  mark = Journal();
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(kPowerDownAfterWake, AccessesSince(mark));
  std::vector<uint32_t> counters;
  for (const FrameRecord& f : log.Frames()) counters.push_back(f.counterRead ? f.counter : 0);
  EXPECT_EQ(LeadingBlack(counters), 5u);
  EXPECT_EQ(BlackAfter(counters, 5), 0u);
  // The black frames are YUY2 black over the whole frame.
  EXPECT_EQ(log.Frames()[0].length, 640 * 480 * 2);
}

// At 320 and 160 pixels the size's own file follows, in bank 0, at every Run; a clear clock bit
// at 320x240 gets the sensor's clock fix after the file.
TEST_F(VgaBuild, TheSizeFilesFollowAtEveryRunAndTheClockFixAt320x240) {
  ASSERT_TRUE(StartBroker());
  ASSERT_EQ(Ctl(L"poke 1 D158 0"), 0u);
  ASSERT_NO_FATAL_FAILURE(Connect(320, 240));
  long mark = Journal();
  RunFor(6);
  Strings accesses = AccessesSince(mark);
  Strings expected = Join({kPrepare, {"w D160=0001", "r D158=0000"}, kFile,
                           {"w D160=0003", "w 0011=000F", "w D160=0000", "w F200=0033"}, kPowerDown});
  EXPECT_EQ(expected, accesses);
  mark = Journal();
  std::vector<uint32_t> counters = RunFor(8);
  EXPECT_EQ(LeadingBlack(counters), 5u);
  accesses = AccessesSince(mark);
  ASSERT_GE(accesses.size(), kPrepare.size() + 2 + kWake.size() + 2);
  Strings head(accesses.begin(), accesses.begin() + static_cast<long>(kPrepare.size() + 2 + kWake.size() + 2));
  EXPECT_EQ(Join({kPrepare, {"w D160=0001", "r D158=0000"}, kWake, {"w D160=0000", "w F200=0033"}}), head);
  graph.Destroy();

  ASSERT_EQ(Ctl(L"power-cycle"), 0u);
  ASSERT_NO_FATAL_FAILURE(Connect(160, 120));
  mark = Journal();
  RunFor(6);
  EXPECT_EQ(Join({kPrepare, kFile, {"w D160=0000", "w F300=0044"}, kPowerDown}), AccessesSince(mark));
}

// A camera that refuses exactly one access of the set-up (0xD158 at 320x240, 0xF6A0 at 640x480)
// still gets the rest of the sequence: the file, the marker, the size file, and at the next Run
// the wake with its 5 black frames.
TEST_F(VgaBuild, TheSetUpGoesOnPastOneRefusedRegister) {
  ASSERT_TRUE(StartBroker());
  ASSERT_EQ(Ctl(L"fault address D158 all"), 0u);
  ASSERT_NO_FATAL_FAILURE(Connect(320, 240));
  long mark = Journal();
  RunFor(6);
  EXPECT_EQ(Join({kPrepare, {"w D160=0001"}, kFile, {"w D160=0000", "w F200=0033"}, kPowerDown}),
            AccessesSince(mark))
      << "the refused read is all that is missing; no clock fix without it";
  mark = Journal();
  EXPECT_EQ(LeadingBlack(RunFor(8)), 5u);
  Strings accesses = AccessesSince(mark);
  const Strings wakeAt320 =
      Join({kPrepare, {"w D160=0001"}, kWake, {"w D160=0000", "w F200=0033"}});
  ASSERT_GE(accesses.size(), wakeAt320.size());
  EXPECT_EQ(wakeAt320,
            Strings(accesses.begin(), accesses.begin() + static_cast<long>(wakeAt320.size())));
  graph.Destroy();

  ASSERT_EQ(Ctl(L"fault address F6A0 all"), 0u);
  ASSERT_EQ(Ctl(L"power-cycle"), 0u);
  ASSERT_NO_FATAL_FAILURE(Connect(640, 480));
  mark = Journal();
  RunFor(6);
  EXPECT_EQ(Join({kPrepare, {"w D160=0000"}, kFile, kPowerDown}), AccessesSince(mark));
  mark = Journal();
  EXPECT_EQ(LeadingBlack(RunFor(8)), 5u);
  EXPECT_EQ(Join({kPrepare, {"w D160=0000"}, kWake, kPowerDownAfterWake}), AccessesSince(mark));
  ASSERT_EQ(Ctl(L"fault address F6A0 none"), 0u);
}

// A camera that refuses its bank select (0xD160) keeps the bank the last sequence left, after a
// wake bank 2: no line of a file and no marker may go into it, and at 320x240 neither file nor the
// clock fix runs. Once the camera takes the select again, the wake and the file run as built.
TEST_F(VgaBuild, ARefusedBankSelectWritesNoFileLineAndNoMarker) {
  // The writes that reached the camera during one Run with the select refused; the Stop's
  // power-down is not the set-up's.
  auto refusedRunWrites = [&] {
    EXPECT_EQ(Ctl(L"fault address D160 all"), 0u);
    const long mark = Journal();
    log.Clear();
    EXPECT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(log.WaitForCount(6, kFramesWithinMs));
    Strings writes;
    for (const std::string& a : AccessesSince(mark))
      if (a.rfind("w ", 0) == 0) writes.push_back(a);
    EXPECT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(Ctl(L"fault address D160 none"), 0u);
    return writes;
  };
  ASSERT_TRUE(StartBroker());
  ASSERT_NO_FATAL_FAILURE(Connect(352, 288));
  RunFor(6);
  // The wake leaves bank 2 selected; the camera refuses the select from then on.
  long mark = Journal();
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(8, kFramesWithinMs));
  ASSERT_EQ(Join({kPrepare, kWake}), AccessesSince(mark));
  ASSERT_EQ(Ctl(L"fault address D160 all"), 0u);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(Strings{}, refusedRunWrites()) << "a write reached the bank left selected";
  mark = Journal();
  RunFor(8);
  const Strings accesses = AccessesSince(mark);
  const Strings woken = Join(
      {kPrepare,
       {"w D160=0000", "r F433=0002", "w D160=0000", "r F007=0113", "w F007=0113", "w D160=0002"}});
  ASSERT_GE(accesses.size(), woken.size());
  EXPECT_EQ(woken, Strings(accesses.begin(), accesses.begin() + static_cast<long>(woken.size())))
      << "the marker was kept, so the sensor is woken";
  graph.Destroy();

  // A fresh camera at 320x240: neither file, nor the marker, nor the clock fix.
  ASSERT_EQ(Ctl(L"power-cycle"), 0u);
  ASSERT_EQ(Ctl(L"poke 1 D158 0"), 0u);
  ASSERT_NO_FATAL_FAILURE(Connect(320, 240));
  EXPECT_EQ(Strings{}, refusedRunWrites()) << "a write reached the bank left selected";
  mark = Journal();
  RunFor(6);
  EXPECT_EQ(Join({kPrepare,
                  {"w D160=0001", "r D158=0000"},
                  kFile,
                  {"w D160=0003", "w 0011=000F", "w D160=0000", "w F200=0033"},
                  kPowerDown}),
            AccessesSince(mark))
      << "the set-up as built once the camera takes the select";
}

// Without the "_VGA" file the sensor is neither set up nor woken: every start gives 5 black frames.
TEST_F(VgaBuild, WithoutTheVgaFileEveryStartGivesFiveBlackFrames) {
  DeleteFileW((ExecutableFolder() + L"vga_e2e_VGA.txt").c_str());
  ASSERT_TRUE(StartBroker());
  ASSERT_NO_FATAL_FAILURE(Connect(352, 288));
  for (int run = 0; run < 2; ++run) {
    long mark = Journal();
    std::vector<uint32_t> counters = RunFor(9);
    EXPECT_EQ(LeadingBlack(counters), 5u) << "run " << run;
    EXPECT_EQ(BlackAfter(counters, 5), 0u) << "run " << run;
    // Never woken, the sensor is powered down again from its powered-down state.
    const Strings again = {"w D160=0000", "r F010=0063", "w F010=0063", "w D160=0002", "r 0207=00F1",
                           "w 0207=00F1", "w 0626=0002", "w D160=0000", "r F007=0103", "w F007=0103"};
    EXPECT_EQ(Join({kPrepare, run == 0 ? kPowerDown : again}), AccessesSince(mark)) << "run " << run;
  }
}

// A camera that has gone by Stop refuses the power-down's first access (its bank select, with its
// tries) and is sent nothing after it.
TEST_F(VgaBuild, ACameraAbsentAtStopGetsNoRegisterAccessPastTheFirst) {
  ASSERT_TRUE(StartBroker());
  ASSERT_NO_FATAL_FAILURE(Connect(640, 480));
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(5, kFramesWithinMs));
  ASSERT_EQ(Ctl(L"unplug"), 0u);
  const long mark = Journal();
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(AccessesSince(mark), Strings()) << "an access reached the camera";
  EXPECT_LE(Journal() - mark, tandro::kRegisterTries) << "more than the first access was sent";
}

// Another process's bind holds the bind lock: Stop asks the bound camera itself whether it is
// there, so it never waits for the lock; a second object's Run during that Stop is not held up
// either, and its graph is not stopped under it.
TEST_F(VgaBuild, WithTheBindLockHeldStopAndAnotherObjectsRunAreBoundedAndTheOtherStreams) {
  constexpr DWORD kBoundMs = 3000;
  constexpr DWORD kHeldMs = 30000;
  ASSERT_TRUE(StartBroker());
  ASSERT_NO_FATAL_FAILURE(Connect(640, 480));
  CameraGraph second;
  FrameLog secondLog;
  ASSERT_EQ(second.Create(tandro::kIdentityVga.filter), S_OK);
  ASSERT_EQ(second.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2), S_OK);
  ASSERT_EQ(second.ConnectCapture(&secondLog), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(10, kFramesWithinMs));
  BindLockHolder holder;
  ASSERT_TRUE(holder.Start(kHeldMs)) << "the other process did not take the bind lock";
  const long mark = Journal();
  DWORD stopMs = 0;
  HRESULT stopped = E_FAIL;
  UniqueHandle stopping(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread stopper([&] {
    SetEvent(stopping.Get());
    const DWORD t0 = GetTickCount();
    stopped = graph.Stop();
    stopMs = GetTickCount() - t0;
  });
  ASSERT_EQ(WaitForSingleObject(stopping.Get(), kFramesWithinMs), WAIT_OBJECT_0);
  const DWORD t0 = GetTickCount();
  const HRESULT ran = second.Run();
  const DWORD runMs = GetTickCount() - t0;
  stopper.join();
  std::printf("with the bind lock held: Stop %lu ms, the other object's Run %lu ms\n",
              static_cast<unsigned long>(stopMs), static_cast<unsigned long>(runMs));
  EXPECT_EQ(stopped, S_OK);
  EXPECT_EQ(ran, S_OK);
  EXPECT_LT(stopMs, kBoundMs);
  EXPECT_LT(runMs, kBoundMs);
  // The register accesses of both went to the camera, not to a bind.
  EXPECT_FALSE(AccessesSince(mark).empty());
  // At the camera's rate afterwards (30 per second at 640x480), with the lock still held.
  ASSERT_TRUE(secondLog.WaitForCount(10, kFramesWithinMs)) << "the other object got no frames";
  constexpr DWORD kRateWindowMs = 4000;
  const size_t from = secondLog.Count();
  Sleep(kRateWindowMs);
  const size_t frames = secondLog.Count() - from;
  EXPECT_GE(frames * 10, size_t{kRateWindowMs * 30 / 1000 * 9}) << frames << " frames";
  EXPECT_FALSE(holder.Wait(0)) << "the lock was let go before the end";
  ASSERT_EQ(second.Stop(), S_OK);
  second.Destroy();
}

// The stored VGA settings go out through the register setters at Run, after the register file.
TEST_F(VgaBuild, TheStoredSettingsAreAppliedThroughTheSettersAtRun) {
  ASSERT_TRUE(StartBroker(
      "[Tandro2]\r\nBrightnessCurrentValue=7\r\nContrastCurrentValue=5\r\n"
      "ExposureCurrentValue=-4\r\nExposureAutoCurrentValue=2\r\n"));
  ASSERT_NO_FATAL_FAILURE(Connect(352, 288));
  const long mark = Journal();
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(log.WaitForCount(3, kFramesWithinMs));
  Strings accesses = AccessesSince(mark);
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(Join({kPrepare, kFile,
                  {"w D160=0000", "w F567=00F0", "w D160=0000", "w F568=0014", "w D160=0003",
                   "r 0013=00E7", "w 0013=00E2", "w D160=0003", "w 000F=0000", "w 0010=007E",
                   "w 0000=0000"}}),
            accesses);
}

// One object connected, and a second object of this process stops while another program holds
// the camera's bind lock and its register port, so that Stop holds the private graph's lock for as
// long; the first object's pin is disconnected meanwhile. The disconnection does not wait that out,
// and the camera is let go once the second object lets the lock go: another process then connects
// and streams, while this process keeps both of its objects.
TEST_F(VgaBuild, APinDisconnectedWhileAnotherObjectHoldsTheGraphLockLetsTheCameraGoAtItsRelease) {
  constexpr DWORD kFreeWithinMs = 5000;
  constexpr int kSeconds = 3;
  ASSERT_TRUE(StartBroker());
  ASSERT_NO_FATAL_FAILURE(Connect(640, 480));
  const long self = static_cast<long>(GetCurrentProcessId());
  ASSERT_EQ(SimStatus("captureHolderPid", path), self);
  CameraGraph other;
  ASSERT_EQ(other.Create(tandro::kIdentityVga.filter), S_OK);
  ASSERT_EQ(other.Run(), S_OK);  // unconnected, the only object that streams
  UniqueHandle bindLock(OpenClientMutex(tandro::kCameraBindMutexName));
  UniqueHandle portLock(OpenClientMutex(kRegisterPortMutexName));
  ASSERT_TRUE(bindLock && portLock);
  ASSERT_EQ(WaitForSingleObject(bindLock.Get(), 10000), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(portLock.Get(), 10000), WAIT_OBJECT_0);
  // Released on this thread, which owns them, however the test ends.
  struct Held {
    HANDLE bind, port;
    bool released = false;
    void Release() {
      if (released) return;
      released = true;
      ReleaseMutex(port);
      ReleaseMutex(bind);
    }
    ~Held() { Release(); }
  } held{bindLock.Get(), portLock.Get()};

  std::atomic<DWORD> stoppedAt{0};
  HRESULT stopped = E_FAIL;
  std::thread stopper([&] {
    stopped = other.Stop();
    stoppedAt = GetTickCount();
  });
  struct Join {
    std::thread& t;
    Held& locks;
    ~Join() {
      locks.Release();
      if (t.joinable()) t.join();
    }
  } join{stopper, held};
  Sleep(500);  // the Stop now holds the graph lock and waits for the other program
  ASSERT_EQ(stoppedAt, 0u) << "the Stop did not wait for the other program's locks";
  ComPtr<IPin> pin = graph.CapturePin(), peer;
  ASSERT_EQ(pin->ConnectedTo(peer.Put()), S_OK);
  DWORD t0 = GetTickCount();
  {
    HangGuard guard(60000, "a disconnection while another object holds the graph lock");
    EXPECT_EQ(graph.Graph()->Disconnect(pin.Get()), S_OK);
  }
  const DWORD disconnectMs = GetTickCount() - t0;
  EXPECT_EQ(graph.Graph()->Disconnect(peer.Get()), S_OK);
  // The departure had to be handed to the Stop: otherwise this test shows nothing.
  EXPECT_GE(disconnectMs, 2500u) << "the graph lock was free at the disconnection";
  EXPECT_LT(disconnectMs, kFreeWithinMs) << "the disconnection waited for the other object";
  EXPECT_EQ(stoppedAt, 0u) << "the Stop ended before the disconnection";

  held.Release();
  stopper.join();
  EXPECT_EQ(stopped, S_OK);
  long holder = SimStatus("captureHolderPid", path);
  while (holder != 0 && GetTickCount() - stoppedAt < kFreeWithinMs) {
    Sleep(50);
    holder = SimStatus("captureHolderPid", path);
  }
  const DWORD freeMs = GetTickCount() - stoppedAt;
  std::printf("disconnection %lu ms; the camera free %lu ms after the Stop let the lock go\n",
              static_cast<unsigned long>(disconnectMs), static_cast<unsigned long>(freeMs));
  EXPECT_EQ(holder, 0) << "the disconnected pin still keeps the camera";

  simworld::HostRun run =
      simworld::RunHost(std::wstring(L"capture \"") + kVgaName +
                        L"\" --format \"640x480 YUY2\" --seconds " + std::to_wstring(kSeconds));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const double firstFrame = static_cast<double>(run.Number("first_time")) / 1e7;
  EXPECT_GE(run.Number("frames"), LoadedMachineFrames(30, kSeconds, firstFrame)) << run.output;
  other.Destroy();
}

}  // namespace
