// The camera in use by another process. A UVC camera gives its capture pin to one process at a
// time: while one process records from "Varo 3MP Camera", the virtual camera of a second process
// fails the connection of its capture pin with the driver's error (as the capture graph builder
// reports it), at once, and the first records on at its rate; the camera is the second's once the
// first has ended, or has been killed.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "e2e_fixture.h"
#include "host_process.h"
#include "loaded_share.h"
#include "sim_pin_hold.h"
#include "vcam_graph.h"

using namespace vcam_e2e;

namespace {

// 640x480 YUY2 at the camera's 30 fps.
constexpr double kNominalFps = 30;
// A refusal comes at once; this bounds a connection that would wait for the camera instead.
constexpr DWORD kRefusalWithinMs = 10000;
constexpr DWORD kFramesWithinMs = 15000;

class CameraInUse : public BrokerE2e {
 protected:
  void TearDown() override {
    second.Destroy();
    first.reset();
    BrokerE2e::TearDown();
  }

  // The first process: the sample host recording from the virtual camera; returns once it holds
  // the physical camera's capture pin.
  void StartFirst(int seconds) {
    first =
        simworld::StartHost(L"capture \"Varo 3MP Camera\" --format \"640x480 YUY2\" --seconds " +
                            std::to_wstring(seconds));
    ASSERT_TRUE(first->Started());
    const DWORD t0 = GetTickCount();
    while (SimStatus("captureHolderPid") != static_cast<long>(first->Pid())) {
      ASSERT_FALSE(first->Wait(0)) << "the first process ended before it held the camera:\n"
                                   << first->Output();
      ASSERT_LT(GetTickCount() - t0, 30000u) << "the first process never held the camera";
      Sleep(100);
    }
  }
  // This process's connection of the virtual camera's capture pin; the time it took in *ms.
  HRESULT ConnectSecond(DWORD* ms) {
    second.Destroy();
    log.Clear();
    HRESULT hr = second.Create();
    if (SUCCEEDED(hr)) hr = second.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2);
    if (FAILED(hr)) return hr;
    const DWORD t0 = GetTickCount();
    hr = second.ConnectCapture(&log);
    *ms = GetTickCount() - t0;
    return hr;
  }
  // The second process streams once it is connected.
  void ExpectSecondStreams() {
    DWORD ms = 0;
    ASSERT_EQ(ConnectSecond(&ms), S_OK) << "the camera was not free for the next connection";
    ASSERT_EQ(second.Run(), S_OK);
    EXPECT_TRUE(log.WaitForCount(10, kFramesWithinMs));
    ASSERT_EQ(second.Stop(), S_OK);
  }

  std::unique_ptr<RunningProgram> first;
  CameraGraph second;
  FrameLog log;
};

TEST_F(CameraInUse, ASecondProcessIsRefusedWithTheDriversErrorWhileTheFirstRecordsAtItsRate) {
  constexpr int kSeconds = 8;
  ASSERT_NO_FATAL_FAILURE(StartFirst(kSeconds));
  // The virtual camera builds its own graph on the physical camera with the capture graph
  // builder, and passes on what that reports.
  DWORD ms = 0;
  const HRESULT hr = ConnectSecond(&ms);
  EXPECT_TRUE(qel::sim::IsPinTakenThroughBuilder(hr)) << std::hex << hr;
  EXPECT_LT(ms, kRefusalWithinMs);
  ComPtr<IPin> peer;
  EXPECT_EQ(second.CapturePin()->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
  second.Destroy();
  // An application in a third process that builds its graph with the capture graph builder.
  simworld::HostRun third = simworld::RunHost(
      L"capture \"Varo 3MP Camera\" --format \"640x480 YUY2\" --seconds 1", 60000);
  EXPECT_EQ(third.exitCode, 4) << third.output;  // the graph could not be built
  EXPECT_TRUE(third.Get("connect_hr") == "0x800705AA" || third.Get("connect_hr") == "0x80070057")
      << third.output;

  ASSERT_TRUE(first->Wait(60000)) << "the first process did not end";
  simworld::HostRun run = simworld::HostResult(first.get());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The first process kept its rate: a loaded machine's share of the camera's frames.
  const double seconds = std::strtod(run.Get("seconds").c_str(), nullptr);
  const double firstFrame = static_cast<double>(run.Number("first_time")) / 1e7;
  EXPECT_GE(run.Number("frames"), LoadedMachineFrames(kNominalFps, seconds, firstFrame))
      << run.output;
  EXPECT_EQ(run.Number("counter_gaps"), 0) << run.output;
  EXPECT_EQ(run.Number("non_increasing"), 0) << run.output;
  // Once the first process has ended, the camera is the next connection's.
  EXPECT_EQ(SimStatus("captureHolderPid"), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectSecondStreams());
}

TEST_F(CameraInUse, AKilledFirstProcessLeavesTheCameraFree) {
  ASSERT_NO_FATAL_FAILURE(StartFirst(120));
  DWORD ms = 0;
  const HRESULT hr = ConnectSecond(&ms);
  EXPECT_TRUE(qel::sim::IsPinTakenThroughBuilder(hr)) << std::hex << hr;
  second.Destroy();
  first->Kill();
  EXPECT_EQ(SimStatus("captureHolderPid"), 0) << "a killed process still holds the camera";
  ASSERT_NO_FATAL_FAILURE(ExpectSecondStreams());
}

}  // namespace
