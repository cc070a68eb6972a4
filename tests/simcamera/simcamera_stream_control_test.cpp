// The capture pin's stream control: the start and stop rules on their own, and a stream held back
// and let go in a running graph, as an application's capture does it.
#include "simcamera_support.h"
#include "sim_stream_control.h"

#include <uuids.h>

namespace qel::sim::test {
namespace {

constexpr REFERENCE_TIME kNever = MAXLONGLONG;
constexpr REFERENCE_TIME kMs = 10000;

// A control set up by StartAt/StopAt (nullptr: "now"; absent: not called), then samples at the
// given reference times: which of them flow, and the cookies the notifications carry.
struct RuleCase {
  const char* name;
  bool callStop;
  const REFERENCE_TIME* stop;
  bool sendExtra;
  bool callStart;
  const REFERENCE_TIME* start;
  std::vector<REFERENCE_TIME> samples;
  std::string flows;       // one letter a sample: 'y' delivered, 'n' discarded
  DWORD started, stopped;  // the cookies seen over all samples
};

const REFERENCE_TIME t100 = 100, t300 = 300;
const RuleCase kRules[] = {
    {"untouched flows", false, nullptr, false, false, nullptr, {0, 100, 200}, "yyy", 0, 0},
    {"held back", true, nullptr, false, true, &kNever, {0, 100, 200}, "nnn", 0, 0},
    {"stop at a time", true, &t100, false, false, nullptr, {0, 99, 100, 200}, "yynn", 0, 2},
    {"stop with one more", true, &t100, true, false, nullptr, {0, 100, 200}, "yyn", 0, 2},
    {"stop cancelled", true, &kNever, false, false, nullptr, {0, 100, 1000}, "yyy", 0, 0},
    {"held, then a start", true, nullptr, false, true, &t100, {0, 100, 200}, "nyy", 1, 0},
    {"window", true, &t300, false, true, &t100, {0, 100, 200, 300, 400}, "yyynn", 0, 2},
    {"gap", true, &t100, false, true, &t300, {0, 100, 200, 300, 400}, "ynnyy", 1, 2},
};

TEST(StreamControlRules, SamplesFlowBetweenStartAndStop) {
  for (const RuleCase& c : kRules) {
    SCOPED_TRACE(c.name);
    SimStreamControl control;
    if (c.callStop) control.StopAt(c.stop, c.sendExtra, 2);
    if (c.callStart) control.StartAt(c.start, 1);
    std::string flows;
    DWORD started = 0, stopped = 0;
    for (REFERENCE_TIME t : c.samples) {
      const SimStreamControl::Decision d = control.ForSample(t);
      flows += d.deliver ? 'y' : 'n';
      started |= d.startedCookie;
      stopped |= d.stoppedCookie;
    }
    EXPECT_EQ(c.flows, flows);
    EXPECT_EQ(c.started, started);
    EXPECT_EQ(c.stopped, stopped);
  }
}

TEST(StreamControlRules, ImmediateCallsNotifyAtOnceAndInfoTellsTheState) {
  SimStreamControl control;
  EXPECT_EQ(5u, control.StopAt(nullptr, FALSE, 5).stoppedCookie);
  EXPECT_EQ(0u, control.StopAt(nullptr, FALSE, 5).stoppedCookie);  // already stopped
  const REFERENCE_TIME later = 50 * kMs;
  control.StartAt(&later, 6);
  AM_STREAM_INFO info;
  ASSERT_EQ(S_OK, control.GetInfo(&info));
  EXPECT_EQ(static_cast<DWORD>(AM_STREAM_INFO_DISCARDING | AM_STREAM_INFO_START_DEFINED),
            info.dwFlags);
  EXPECT_EQ(later, info.tStart);
  EXPECT_EQ(6u, info.dwStartCookie);
  EXPECT_EQ(7u, control.StartAt(nullptr, 7).startedCookie);
  ASSERT_EQ(S_OK, control.GetInfo(&info));
  EXPECT_EQ(0u, info.dwFlags);
  EXPECT_EQ(E_POINTER, control.GetInfo(nullptr));
}

class HeldBackStream : public ::testing::Test {
 protected:
  void Open(int instance, bool withoutControl) {
    path = DevicePath(kSimPid3Mp, instance);
    ResetDevice(path);
    if (withoutControl) {
      SimCameraDevice d;
      ASSERT_HRESULT_SUCCEEDED(d.Open(path));
      d.State()->noStreamControl = 1;
    }
    camera = CreateCamera(path.c_str());
    ASSERT_TRUE(camera);
    ASSERT_HRESULT_SUCCEEDED(g.Create(camera.Get()));
  }
  REFERENCE_TIME ClockNow() {
    ComPtr<IMediaFilter> filter;
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME now = 0;
    if (SUCCEEDED(g.graph.As(&filter)) && SUCCEEDED(filter->GetSyncSource(clock.Put())) && clock)
      clock->GetTime(&now);
    return now;
  }
  ComApartment com;
  std::wstring path;
  ComPtr<IBaseFilter> camera;
  Grabber grab;
  CaptureGraph g;
};

TEST_F(HeldBackStream, HeldWhileRunningThenStartedAndStoppedOnTheGraphClock) {
  Open(60, false);
  ASSERT_HRESULT_SUCCEEDED(g.Render(camera.Get(), PIN_CATEGORY_CAPTURE, &grab));
  ComPtr<IAMStreamControl> control;
  ASSERT_HRESULT_SUCCEEDED(PinByName(camera.Get(), L"Capture").As(&control));
  ComPtr<IAMStreamControl> still;
  EXPECT_EQ(E_NOINTERFACE, PinByName(camera.Get(), L"Still").As(&still));

  // Held back before Run: the graph runs, nothing flows.
  ASSERT_EQ(S_OK, control->StartAt(&kNever, 0));
  ASSERT_EQ(S_OK, control->StopAt(nullptr, FALSE, 0));
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  Sleep(600);
  EXPECT_EQ(0u, grab.Count());

  // A start a little later on the graph clock, with its notification.
  const REFERENCE_TIME start = ClockNow() + 200 * kMs;
  ASSERT_EQ(S_OK, control->StartAt(&start, 11));
  EXPECT_EQ(EC_STREAM_CONTROL_STARTED, g.WaitEvent(EC_STREAM_CONTROL_STARTED, 5000));
  ASSERT_TRUE(grab.WaitForCount(5, 5000));
  // What flows after the start is the camera's frames, one after the other.
  const auto frames = grab.Frames();
  for (size_t i = 1; i < frames.size(); ++i)
    EXPECT_EQ(frames[i - 1].counter + 1, frames[i].counter);

  // A stop on the clock: its notification, then no more frames.
  const REFERENCE_TIME stop = ClockNow() + 100 * kMs;
  ASSERT_EQ(S_OK, control->StopAt(&stop, FALSE, 12));
  EXPECT_EQ(EC_STREAM_CONTROL_STOPPED, g.WaitEvent(EC_STREAM_CONTROL_STOPPED, 5000));
  Sleep(100);
  const size_t stopped = grab.Count();
  Sleep(300);
  EXPECT_EQ(stopped, grab.Count());
  EXPECT_HRESULT_SUCCEEDED(g.control->Stop());
}

TEST_F(HeldBackStream, APinWithoutStreamControlSaysSo) {
  Open(61, true);
  ComPtr<IAMStreamControl> control;
  EXPECT_EQ(E_NOINTERFACE, PinByName(camera.Get(), L"Capture").As(&control));
}

}  // namespace
}  // namespace qel::sim::test
