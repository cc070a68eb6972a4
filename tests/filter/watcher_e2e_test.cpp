// The virtual camera survives the physical camera going away and coming back, and a resume from
// sleep: the filter's watcher hears the broadcasts, waits for the broker's rescan and binds the
// camera again. Under the broker, with the simulated 3 MP camera unplugged and plugged through
// the device list and announced as Windows announces it.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "broker_contract.h"
#include "debug_output_reader.h"
#include "e2e_fixture.h"
#include "media_type.h"
#include "pipe_client.h"
#include "rescan_sequence.h"
#include "vcam_graph.h"

using namespace vcam_e2e;

namespace {

// The handles open in this process, found by asking about every handle value.
DWORD OpenHandles() {
  DWORD n = 0, flags = 0;
  for (uintptr_t h = 4; h < 0x10000; h += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++n;
  return n;
}

// What looking at the video devices costs in handles, as a re-bind looks (list them, read each
// one's names): Wine's device enumerator keeps a few handles per listing, which no code of ours can
// give back.
DWORD HandlesKeptByDeviceListings(int rounds) {
  auto list = [] {
    ComPtr<ICreateDevEnum> devices;
    ComPtr<IEnumMoniker> monikers;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devices.PutVoid())) ||
        devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK)
      return;
    for (ComPtr<IMoniker> m; monikers->Next(1, m.Put(), nullptr) == S_OK;) {
      ComPtr<IPropertyBag> bag;
      if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) continue;
      for (const wchar_t* name : {L"FriendlyName", L"DevicePath"}) {
        VARIANT v;
        VariantInit(&v);
        bag->Read(name, &v, nullptr);
        VariantClear(&v);
      }
    }
  };
  list();
  DWORD before = OpenHandles();
  for (int i = 0; i < rounds; ++i) list();
  return OpenHandles() - before;
}

constexpr DWORD kFramesWithinMs = 15000;
// A re-bind takes the broker's scan (registry editor runs) and the watcher's re-open.
constexpr DWORD kRebindWithinMs = 30000;
// The stream is back this soon after a re-plug: well before the 15 s fallback of a worker that
// missed the broker's signal.
constexpr DWORD kBackWithinMs = 5000;
// Longer than the worker's bounded wait for the broker.
constexpr DWORD kLongUnplugMs = 20000;
// A bind in another process holds the camera's key visible for no longer than this.
constexpr DWORD kKeyGoneWithinMs = 10000;
const wchar_t kScanUsbEvent[] = L"Global\\ScanUSBEvent_Complete__BBDC7650-A8D2-472a-9E0F-90E297A097F2";
const wchar_t* const kInstances[2] = {L"8&2b3c4d5e&0&0000", L"9&3c4d5e6f&0&0000"};

class Watcher : public VirtualCameraE2e {
 protected:
  void SetUp() override {
    VirtualCameraE2e::SetUp();
    if (HasFatalFailure()) return;
    // A stored brightness, so a re-bind shows that the settings came back too.
    ASSERT_TRUE(broker.Start(folder.Path(),
                             "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n[Tandro]\r\n"
                             "BrightnessCurrentValue=21\r\n"));
    ASSERT_EQ(graph.Create(), S_OK);
    ASSERT_EQ(graph.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2), S_OK);
    ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
  }
  void TearDown() override {
    graph.Destroy();
    broker.Stop();
    // The other ports' cameras are left as plugged in as the first one.
    for (const wchar_t* instance : kInstances) {
      SimDeviceId port = camera;
      port.instance = instance;
      SimCamCtl(L"plug", nullptr, SimDevicePath(port));
    }
    VirtualCameraE2e::TearDown();
  }

  // The camera leaves: its stream falls silent and its keys go, as when the cable is pulled.
  void Unplug(bool announce = true) {
    ASSERT_EQ(SimCamCtl(L"unplug", nullptr, SimDevicePath(camera)), 0u);
    // Another process's bind (import, enumerate, delete) may bring the key back for a moment.
    bool gone = UnplugSimDevice(camera);
    for (DWORD t0 = GetTickCount(); !gone && GetTickCount() - t0 < kKeyGoneWithinMs; Sleep(50))
      gone = UnplugSimDevice(camera);
    ASSERT_TRUE(gone);
    if (announce) AnnounceDeviceChange();
  }
  // It comes back on another port: a new instance text.
  void Replug(int round, bool announce = true) {
    camera.instance = kInstances[round % 2];
    ASSERT_TRUE(PlugSimDevice(camera));
    // Each port's camera has a state of its own: this one may have been unplugged on an earlier round.
    ASSERT_EQ(SimCamCtl(L"plug", nullptr, SimDevicePath(camera)), 0u);
    if (announce) AnnounceDeviceChange();
  }
  // It comes back on the port it left: the same state, so its old filter is dead only because a
  // removed device's filter stays dead.
  void ReplugSamePort() {
    ASSERT_TRUE(PlugSimDevice(camera));
    ASSERT_EQ(SimCamCtl(L"plug", nullptr, SimDevicePath(camera)), 0u);
    AnnounceDeviceChange();
  }
  // Waits until the broker's rescan count moved past `from`.
  static bool WaitForRescan(const RescanSequence& count, uint32_t from) {
    for (DWORD waited = 0; waited < kRebindWithinMs; waited += 50) {
      if (count.Value() != from) return true;
      Sleep(50);
    }
    return false;
  }
  // True when no frame came for ms.
  bool Silent(DWORD ms) {
    size_t n = log.Count();
    Sleep(ms);
    return log.Count() == n;
  }
  bool MoreFrames(size_t n, DWORD ms) { return log.WaitForCount(log.Count() + n, ms); }
  void ExpectAllVgaYuy2() {
    for (const FrameRecord& f : log.Frames()) {
      ASSERT_EQ(f.length, 640 * 480 * 2) << f.counter;
      ASSERT_GT(f.counter, 0u);
    }
  }
  bool StillRunning() {
    OAFilterState state = -1;
    ComPtr<IMediaControl> control;
    graph.Graph()->QueryInterface(IID_IMediaControl, control.PutVoid());
    return control && SUCCEEDED(control->GetState(0, &state)) && state == State_Running;
  }

  Broker broker;
  CameraGraph graph;
  FrameLog log;
};

TEST_F(Watcher, UnplugThenReplugOnAnotherPortResumesTheStreamAtTheChosenFormat) {
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  ASSERT_NO_FATAL_FAILURE(Unplug());
  Sleep(300);
  EXPECT_TRUE(Silent(1000)) << "frames from an unplugged camera";
  ASSERT_NO_FATAL_FAILURE(Replug(0));
  EXPECT_TRUE(MoreFrames(20, kRebindWithinMs)) << "the stream did not come back";
  EXPECT_TRUE(StillRunning()) << "the application's graph saw the camera go";
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
  std::vector<std::string> sets = SimControlSets(0, SimDevicePath(camera));
  EXPECT_NE(std::find(sets.begin(), sets.end(), "set procamp 0 value=21 flags=2"), sets.end())
      << "the stored settings were not restored to the re-bound camera: " << ::testing::PrintToString(sets);
}

// Without the broker nothing signals the end of a rescan: the watcher tries the re-open anyway
// once its bounded wait is over.
TEST_F(Watcher, WithNoBrokerSignalTheReopenIsTriedAfterTheBoundedWait) {
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  ASSERT_TRUE(broker.Stop());  // restores the camera's key; no rescan will signal from now on
  ASSERT_NO_FATAL_FAILURE(Unplug());
  ASSERT_NO_FATAL_FAILURE(Replug(1));
  EXPECT_TRUE(MoreFrames(20, kRebindWithinMs)) << "the stream did not come back without the broker";
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
}

// Gone and back while the machine slept: nothing announces a device change, the resume does.
TEST_F(Watcher, AResumeBindsTheCameraAgain) {
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  ASSERT_NO_FATAL_FAILURE(Unplug(false));
  ASSERT_NO_FATAL_FAILURE(Replug(1, false));
  Sleep(300);
  EXPECT_TRUE(Silent(1000)) << "the old camera object still delivers";
  AnnounceResume();
  EXPECT_TRUE(MoreFrames(20, kRebindWithinMs)) << "the stream did not come back after the resume";
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
}

// The broker's events are shared by every filter in every process: a watcher's teardown must not
// set them (another process's watcher would re-open for nothing, or before the broker's scan).
TEST_F(Watcher, StoppingAWatcherNeverSetsTheBrokersSharedEvent) {
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(5, kFramesWithinMs));
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, kScanUsbEvent);
  ASSERT_NE(event, nullptr) << "the running filter's watcher creates the event";
  std::atomic<bool> released{false};
  std::thread waiter([&] { released = WaitForSingleObject(event, 3000) == WAIT_OBJECT_0; });
  Sleep(200);
  ASSERT_EQ(graph.Stop(), S_OK);
  waiter.join();
  CloseHandle(event);
  EXPECT_FALSE(released) << "another process's waiting watcher was released by this teardown";
}

// Run, then Pause: no object takes frames, but the camera goes on delivering to the private graph.
// A device change the broker says nothing about (it hides the camera, so its scan finds none) is
// no reason to bind: the hidden camera is never shown, nothing is bound, and the next Run streams.
TEST_F(Watcher, APausedGraphIsNoSilentCameraADeviceChangeBindsNothing) {
  constexpr DWORD kWatchMs = 5000;
  DebugOutputReader trace;
  ASSERT_TRUE(trace.Started());
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  ASSERT_EQ(graph.Pause(), S_OK);
  ASSERT_FALSE(IsSimDevicePlugged(camera)) << "the broker did not hide the camera";
  const std::wstring path = SimDevicePath(camera);
  const long counter = SimStatus("frameCounter", path);
  const size_t lines = trace.Lines().size();
  AnnounceDeviceChange();
  // A bind shows the camera's key for a moment (the broker's import) before it hides it again.
  bool shown = false;
  for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < kWatchMs; Sleep(5))
    shown = shown || IsSimDevicePlugged(camera);
  EXPECT_FALSE(shown) << "the hidden camera was shown to every application";
  EXPECT_GT(SimStatus("frameCounter", path), counter) << "the camera did not deliver while paused";
  const std::vector<DebugLine> all = trace.Lines();
  for (size_t i = lines; i < all.size(); ++i) {
    if (all[i].pid != GetCurrentProcessId()) continue;
    EXPECT_EQ(all[i].text.find("Camera bind"), std::string::npos) << all[i].text;
    EXPECT_EQ(all[i].text.find("binding anyway"), std::string::npos) << all[i].text;
  }
  log.Clear();
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(MoreFrames(10, kFramesWithinMs)) << "no frames after the Pause";
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
}

// Many plug cycles while capturing: each one ends with the stream running again, nothing hangs,
// and no handles pile up in the host.
TEST_F(Watcher, FiftyUnplugReplugCyclesEndWithTheStreamRunningAndNoHandlesLeft) {
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  // One cycle first, so what the first re-bind creates once (threads, windows) is counted.
  ASSERT_NO_FATAL_FAILURE(Unplug());
  ASSERT_NO_FATAL_FAILURE(Replug(1));
  ASSERT_TRUE(MoreFrames(10, kRebindWithinMs));
  DWORD before = OpenHandles();
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("cycle " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(Unplug());
    Sleep(200);
    ASSERT_NO_FATAL_FAILURE(Replug(round));
    ASSERT_TRUE(MoreFrames(10, kRebindWithinMs)) << "the stream did not come back";
  }
  Sleep(500);
  DWORD after = OpenHandles();
  // Each cycle lists the devices twice to re-bind (the camera as it is, then as the broker shows
  // it); beyond what Wine keeps for that, a few handles.
  DWORD wine = HandlesKeptByDeviceListings(2 * 50);
  std::printf("host handle count: %lu before the cycles, %lu after 50 cycles; Wine's device enumerator "
              "keeps %lu for 100 listings\n",
              before, after, wine);
  EXPECT_LE(after, before + wine + 10);
  EXPECT_TRUE(StillRunning());
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
}

// Stamps of one log never go back, across every re-bind.
void ExpectRisingStamps(const std::vector<FrameRecord>& frames) {
  for (size_t i = 1; i < frames.size(); ++i)
    ASSERT_GT(frames[i].start, frames[i - 1].start) << i << " of " << frames.size();
}

// Ten cycles while capturing: short unplugs, two longer than the worker's bound, and a resume;
// with the broker started before the application, or started again while it runs. Each time the
// stream is back within kBackWithinMs of the re-plug (a lost broker signal would take the 15 s
// fallback), stamps never go back, and the host's handles stay bounded.
class WatcherCycles : public Watcher, public ::testing::WithParamInterface<bool> {};

TEST_P(WatcherCycles, EachRePlugBringsTheStreamBackSoon) {
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  if (GetParam()) {
    // The broker starts after the application: its scan at start and every later one count.
    ASSERT_TRUE(broker.Stop());
    ASSERT_TRUE(broker.Start(folder.Path(), "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n"));
    ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  }
  // One cycle first, so what the first re-bind creates once (threads, windows) is counted.
  ASSERT_NO_FATAL_FAILURE(Unplug());
  ASSERT_NO_FATAL_FAILURE(Replug(1));
  ASSERT_TRUE(MoreFrames(10, kRebindWithinMs));
  DWORD before = OpenHandles();
  for (int round = 0; round < 10; ++round) {
    bool resume = round == 5, longUnplug = round == 3 || round == 7;
    SCOPED_TRACE("cycle " + std::to_string(round) +
                 (resume       ? " (resume)"
                  : longUnplug ? " (long)"
                               : ""));
    ASSERT_NO_FATAL_FAILURE(Unplug(!resume));
    Sleep(longUnplug ? kLongUnplugMs : 300);
    ASSERT_NO_FATAL_FAILURE(Replug(round, !resume));
    if (resume) AnnounceResume();
    DWORD t0 = GetTickCount();
    ASSERT_TRUE(MoreFrames(5, kRebindWithinMs)) << "the stream did not come back";
    DWORD took = GetTickCount() - t0;
    std::printf("cycle %d: frames back %lu ms after the re-plug\n", round,
                static_cast<unsigned long>(took));
    EXPECT_LE(took, kBackWithinMs);
  }
  Sleep(500);
  DWORD after = OpenHandles();
  DWORD wine = HandlesKeptByDeviceListings(2 * 10);
  EXPECT_LE(after, before + wine + 10) << before << " handles before the cycles";
  EXPECT_TRUE(StillRunning());
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
  ExpectRisingStamps(log.Frames());
}

INSTANTIATE_TEST_SUITE_P(Broker, WatcherCycles, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "StartedAfterTheApplication" : "StartedBefore";
                         });

// The re-open belongs to the process's device: with two objects running, each gets its frames
// back, also when the other one stops while the re-open waits or while it binds.
TEST_F(Watcher, WithTwoObjectsEachGetsItsFramesBackAlsoWhenTheOtherStopsDuringTheReopen) {
  CameraGraph second;
  FrameLog secondLog;
  ASSERT_EQ(second.Create(), S_OK);
  ASSERT_EQ(second.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2), S_OK);
  ASSERT_EQ(second.ConnectCapture(&secondLog), S_OK);
  auto secondMore = [&](size_t n, DWORD ms) {
    return secondLog.WaitForCount(secondLog.Count() + n, ms);
  };
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_EQ(second.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  ASSERT_TRUE(secondMore(10, kFramesWithinMs));

  ASSERT_NO_FATAL_FAILURE(Unplug());
  Sleep(300);
  ASSERT_NO_FATAL_FAILURE(Replug(0));
  EXPECT_TRUE(MoreFrames(5, kRebindWithinMs)) << "the first object's stream did not come back";
  EXPECT_TRUE(secondMore(5, kRebindWithinMs)) << "the second object's stream did not come back";

  // The first stops while the re-open waits for the broker's rescan.
  ASSERT_NO_FATAL_FAILURE(Unplug());
  Sleep(300);
  ASSERT_EQ(graph.Stop(), S_OK);
  ASSERT_NO_FATAL_FAILURE(Replug(1));
  EXPECT_TRUE(secondMore(5, kRebindWithinMs)) << "the re-open ended with the object that stopped";

  // The first runs again and stops right after the re-plug, while the camera is bound again.
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(5, kFramesWithinMs));
  ASSERT_NO_FATAL_FAILURE(Unplug());
  Sleep(300);
  ASSERT_NO_FATAL_FAILURE(Replug(0));
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_TRUE(secondMore(5, kRebindWithinMs)) << "the re-open ended with the object that stopped";
  ASSERT_EQ(second.Stop(), S_OK);
  for (const FrameRecord& f : secondLog.Frames()) ASSERT_EQ(f.length, 640 * 480 * 2);
  ExpectRisingStamps(secondLog.Frames());
  second.Destroy();
}

// A device change with the broker silent: the fallback re-bind comes after its bounded wait, while
// another process's bind keeps the bind lock longer than a bind waits for it. The bind that could
// not look keeps the camera it has and looks again once the lock is free: over the whole window the
// stream keeps at least 90% of the camera's frames (30 per second at 640x480).
TEST_F(Watcher, ABindThatCannotTakeTheBindLockKeepsTheStreamAndLooksAgain) {
  constexpr DWORD kHeldMs = 25000;
  // Taken this long after the device change: held past the fallback's start and its whole wait.
  constexpr DWORD kTakenAfterMs = 8000;
  constexpr DWORD kCameraFramesPerSecond = 30;
  DebugOutputReader trace;
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  ASSERT_TRUE(broker.Stop());  // restores the camera's key; no rescan will signal from now on
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  const size_t before = log.Count();
  const DWORD t0 = GetTickCount();
  AnnounceDeviceChange();
  Sleep(kTakenAfterMs);
  BindLockHolder holder;
  ASSERT_TRUE(holder.Start(kHeldMs)) << "the other process did not take the bind lock";
  ASSERT_TRUE(holder.Wait(kHeldMs + 30000));
  const DWORD released = GetTickCount() - t0;
  // The bind after the release, and the stream after it.
  EXPECT_TRUE(trace.Traced("Camera bind:")) << "nothing was bound";
  Sleep(5000);
  const size_t frames = log.Count() - before;
  const DWORD window = GetTickCount() - t0;
  const size_t cameraFrames = window * kCameraFramesPerSecond / 1000;
  std::printf("bind lock let go %lu ms after the device change; %zu frames of the camera's %zu in "
              "%lu ms\n",
              static_cast<unsigned long>(released), frames, cameraFrames,
              static_cast<unsigned long>(window));
  EXPECT_TRUE(trace.Traced("could not look")) << "the re-bind never met the held lock";
  EXPECT_GE(frames * 10, cameraFrames * 9);
  EXPECT_TRUE(StillRunning());
  EXPECT_TRUE(MoreFrames(10, kFramesWithinMs)) << "the stream did not go on";
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
}

// A device change while the broker serves its pipe but answers nobody (another client keeps the
// pipe past a client's waits): the re-bind could not have the camera shown, so not finding it
// says nothing; the camera it has streams on, and once the broker answers again it is bound.
TEST_F(Watcher, ABindWhoseBrokerGivesNoAnswerKeepsTheStream) {
  constexpr DWORD kCameraFramesPerSecond = 30;
  // Past both of the bind's broker requests: each waits kClientMutexWaitMs for the pipe's clients.
  constexpr DWORD kPipeHeldMs = 2 * kClientMutexWaitMs + 10000;
  DebugOutputReader trace;
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  HANDLE clients = CreateMutexW(nullptr, FALSE, kPipeClientMutexName);
  ASSERT_NE(clients, nullptr);
  ASSERT_EQ(WaitForSingleObject(clients, 10000), WAIT_OBJECT_0) << "another client held the pipe";
  const size_t before = log.Count();
  const DWORD t0 = GetTickCount();
  AnnounceDeviceChange();
  Sleep(kPipeHeldMs);
  ReleaseMutex(clients);
  CloseHandle(clients);
  EXPECT_TRUE(trace.Traced("could not look")) << "the re-bind never met the silent broker";
  Sleep(10000);
  const size_t frames = log.Count() - before;
  const DWORD window = GetTickCount() - t0;
  const size_t cameraFrames = window * kCameraFramesPerSecond / 1000;
  std::printf("with the broker's pipe held: %zu frames of the camera's %zu in %lu ms\n", frames,
              cameraFrames, static_cast<unsigned long>(window));
  EXPECT_GE(frames * 10, cameraFrames * 9);
  EXPECT_TRUE(MoreFrames(10, kFramesWithinMs)) << "the stream did not go on";
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
}

// A new filter object made while another process's bind keeps the bind lock past a bind's wait
// gets the camera once the lock is free: its bind is tried again, not given up.
TEST_F(Watcher, ANewObjectMadeWhileTheBindLockIsHeldGetsTheCameraOnceItIsFree) {
  constexpr DWORD kHeldMs = 20000;
  graph.Destroy();  // the last object: the device goes, and the next object binds anew
  BindLockHolder holder;
  ASSERT_TRUE(holder.Start(kHeldMs)) << "the other process did not take the bind lock";
  ASSERT_EQ(graph.Create(), S_OK);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(graph.CapturePin()->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  ASSERT_TRUE(holder.Wait(kHeldMs + 30000));
  int count = 0, size = 0;
  for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < kRebindWithinMs && count <= 2; Sleep(100))
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_GT(count, 2) << "the object never got the camera's formats";
  ASSERT_EQ(graph.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2), S_OK);
  ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(MoreFrames(10, kFramesWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
}

// On real hardware the removed device's filter stays dead: a camera re-plugged while the
// application is stopped is bound again at the next Run.
TEST_F(Watcher, ACameraRePluggedWhileStoppedStreamsAtTheNextRun) {
  RescanSequence rescans;
  ASSERT_TRUE(rescans.Open());
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
  uint32_t count = rescans.Value();
  ASSERT_NO_FATAL_FAILURE(Unplug());
  Sleep(300);
  ASSERT_NO_FATAL_FAILURE(ReplugSamePort());
  ASSERT_TRUE(WaitForRescan(rescans, count)) << "the broker did not rescan";
  log.Clear();
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(MoreFrames(10, kRebindWithinMs))
      << "the dead filter of the removed device is still used";
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
}

// The capture branch's rate is the branch's: another object's creation, connection and format
// never change it, also not at the next re-open.
TEST_F(Watcher, AnotherObjectNeverChangesTheRunningBranchsRate) {
  constexpr REFERENCE_TIME kTenPerSecond = 1000000;
  graph.Destroy();
  ASSERT_EQ(graph.Create(), S_OK);
  ASSERT_EQ(graph.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2), S_OK);
  {
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(graph.CapturePin()->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = kTenPerSecond;
    ASSERT_EQ(config->SetFormat(mt), S_OK);
    qel::dshow::DeleteMediaType(mt);
  }
  ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(5, kFramesWithinMs));
  CameraGraph other;
  FrameLog otherLog;
  ASSERT_EQ(other.Create(), S_OK);
  ASSERT_EQ(other.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2),
            S_OK);  // at the format's fastest rate
  ASSERT_EQ(other.ConnectCapture(&otherLog), S_OK);
  ASSERT_NO_FATAL_FAILURE(Unplug());
  Sleep(300);
  ASSERT_NO_FATAL_FAILURE(Replug(0));
  log.Clear();
  ASSERT_TRUE(MoreFrames(5, kRebindWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
  for (const FrameRecord& f : log.Frames()) ASSERT_EQ(f.stop - f.start, kTenPerSecond) << f.counter;
  other.Destroy();
}

// ---- re-plugs with two processes, and removal during a re-bind ----

// Whether the probe's file has a line at or after `since` that lists the camera's formats (more
// capabilities than the two placeholders).
bool ProbeListedSince(const std::wstring& file, DWORD since) {
  std::string text = ReadWholeFile(file);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    unsigned long tick = 0;
    int count = -1;
    if (std::sscanf(text.c_str() + at, "%lu %d", &tick, &count) == 2 &&
        static_cast<LONG>(tick - since) >= 0 && count > 2)
      return true;
    at = end + 1;
  }
  return false;
}

// One process streams, another one makes filter objects and reads their formats over and over (as
// the camera's driver allows: only one process streams). Every bind of both processes shows, lists
// and hides the camera's key; each time the camera comes back, both have it again soon.
// A re-plug on the port the camera had two rounds before can meet the other process's bind: its
// delete hides the new key before the broker's scan, which then tells nobody; the streaming
// process binds again once its camera fell silent. On failure the test shows both ports' camera
// state and every process's trace.
TEST_F(Watcher, TwelveReplugsWithAnotherProcessBindingLeaveNeitherWithoutTheCamera) {
  DebugOutputReader trace;
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  TempFolder probeFolder;
  const std::wstring file = probeFolder.Path() + L"formats.txt";
  ChildProcess probe = StartHelper(L"vcam_host_probe.exe", L"list-formats \"" + file + L"\"");
  ASSERT_TRUE(probe.Started());
  struct StopProbe {
    const std::wstring stop;
    const ChildProcess& probe;
    ~StopProbe() {
      if (HANDLE h =
              CreateFileW(stop.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr))
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      if (!probe.Wait(30000)) probe.Kill();
    }
  } stopProbe{file + L".stop", probe};
  DWORD t0 = GetTickCount();
  while (!ProbeListedSince(file, t0) && GetTickCount() - t0 < kFramesWithinMs) Sleep(100);
  ASSERT_TRUE(ProbeListedSince(file, t0)) << "the other process never listed the formats";
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("re-plug " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(Unplug());
    Sleep(300);
    DWORD plugged = GetTickCount();
    ASSERT_NO_FATAL_FAILURE(Replug(round));
    bool streams = MoreFrames(5, kBackWithinMs);
    DWORD streamedAfter = GetTickCount() - plugged;
    while (!ProbeListedSince(file, plugged) && GetTickCount() - plugged < kBackWithinMs) Sleep(100);
    bool listed = ProbeListedSince(file, plugged);
    std::printf("re-plug %d: frames back after %lu ms, the other process %s\n", round,
                static_cast<unsigned long>(streamedAfter),
                listed ? "lists the formats" : "has no camera");
    EXPECT_TRUE(listed) << "the other process was left without the camera";
    if (!streams) {
      const bool late = MoreFrames(5, kRebindWithinMs);
      std::string status;
      for (const wchar_t* instance : kInstances) {
        SimDeviceId port = camera;
        port.instance = instance;
        std::string one;
        SimCamCtl(L"status", &one, SimDevicePath(port));
        status += (port.instance == camera.instance ? "this port:\n" : "the other port:\n") + one;
      }
      // The last lines: the other process traces each of its many binds.
      const std::vector<DebugLine> all = trace.Lines();
      std::string lines;
      for (size_t i = all.size() > 200 ? all.size() - 200 : 0; i < all.size(); ++i)
        lines += std::to_string(all[i].pid) + ": " + all[i].text;
      ADD_FAILURE() << "the streaming process (" << GetCurrentProcessId()
                    << ") was left without its camera" << (late ? " for a while" : "")
                    << "; the camera:\n"
                    << status << "the trace:\n"
                    << lines;
      if (!late) return;
    }
  }
  EXPECT_TRUE(StillRunning());
  ASSERT_EQ(graph.Stop(), S_OK);
  ExpectAllVgaYuy2();
}

// The broker's pipe is held by another client while the camera is bound again after a re-plug: the
// re-bind waits for the pipe, and the application's Stop, RemoveFilter and Release do not wait for
// it. The camera works afterwards.
TEST_F(Watcher, StopRemoveAndReleaseDuringARebindWithTheBrokersPipeBusyAreBounded) {
  constexpr DWORD kBoundedMs = 5000;
  RescanSequence rescans;
  ASSERT_TRUE(rescans.Open());
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(MoreFrames(10, kFramesWithinMs));
  HANDLE clients = CreateMutexW(nullptr, FALSE, kPipeClientMutexName);
  ASSERT_NE(clients, nullptr);
  ASSERT_EQ(WaitForSingleObject(clients, 10000), WAIT_OBJECT_0) << "another client held the pipe";
  uint32_t count = rescans.Value();
  ASSERT_NO_FATAL_FAILURE(Unplug());
  Sleep(300);
  ASSERT_NO_FATAL_FAILURE(Replug(0));
  ASSERT_TRUE(WaitForRescan(rescans, count)) << "the broker did not rescan";
  Sleep(1000);  // the re-bind now waits for the pipe
  {
    HangGuard guard(60000, "Stop, RemoveFilter and Release during a re-bind");
    DWORD t0 = GetTickCount();
    EXPECT_EQ(graph.Stop(), S_OK);
    DWORD stopped = GetTickCount() - t0;
    ComPtr<IBaseFilter> camera(graph.Camera());
    t0 = GetTickCount();
    EXPECT_EQ(graph.Graph()->RemoveFilter(camera.Get()), S_OK);
    DWORD removed = GetTickCount() - t0;
    t0 = GetTickCount();
    graph.Destroy();
    camera.Reset();  // the last filter object of the process
    DWORD released = GetTickCount() - t0;
    std::printf("during a re-bind: Stop %lu ms, RemoveFilter %lu ms, Release %lu ms\n",
                static_cast<unsigned long>(stopped), static_cast<unsigned long>(removed),
                static_cast<unsigned long>(released));
    EXPECT_LT(stopped, kBoundedMs);
    EXPECT_LT(removed, kBoundedMs);
    EXPECT_LT(released, kBoundedMs);
  }
  ReleaseMutex(clients);
  CloseHandle(clients);
  // The abandoned re-bind ends on its own; a new object binds and streams.
  log.Clear();
  ASSERT_EQ(graph.Create(), S_OK);
  ASSERT_EQ(graph.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2), S_OK);
  ASSERT_EQ(graph.ConnectCapture(&log), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  EXPECT_TRUE(MoreFrames(10, kRebindWithinMs));
  ASSERT_EQ(graph.Stop(), S_OK);
}

}  // namespace
