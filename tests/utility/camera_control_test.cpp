// Zoom, pan, tilt and roll over the capture filter's IAMCameraControl (inbox driver) and the
// vendor driver's control ids, from one table of cases.
#include <gtest/gtest.h>

#include "qel_utility.h"
#include "utility_world.h"

using namespace utility_test;
using qel::sim::SimControlOp;

namespace {

constexpr int kZoomProperty = 3;  // CameraControl_Zoom
constexpr int kVendorZoom = 0;    // index of control 0x860 in the simulated driver

// This fixture is parameterized by the driver service name. "usbqel" sends zoom through the vendor
// control words, and any other name goes through the simulated IAMCameraControl state. SetUp plugs
// the camera with that service and creates the device object, so every test starts with a device.
class CameraControlTest : public UtilityTest,
                          public ::testing::WithParamInterface<const wchar_t*> {
 protected:
  void SetUp() override {
    camera = Plug(L"5678", L"7&7e570001&0&0000", GetParam());
    ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  }
  bool Vendor() const { return std::wstring(GetParam()) == L"usbqel"; }

  // The zoom range and current value the camera reports.
  void SetZoom(int32_t min, int32_t max, int32_t step, int32_t current) {
    qel::sim::SimCameraState* s = camera->State();
    if (Vendor()) {
      // The vendor range packs four fields into one word, each cut to its low 8 bits: current in
      // the lowest byte, then step, then min, and max in the highest byte. For example, SetZoom(0,
      // 100, 10, 40) gives 0x64000A28.
      s->vendorControlRange[kVendorZoom] = static_cast<uint32_t>(current & 0xFF) |
                                           static_cast<uint32_t>(step & 0xFF) << 8 |
                                           static_cast<uint32_t>(min & 0xFF) << 16 |
                                           static_cast<uint32_t>(max & 0xFF) << 24;
      s->vendorControl[kVendorZoom] = current;
    } else {
      qel::sim::SimControlConfig& c = s->cameraControlConfig[kZoomProperty];
      c.supported = 1;
      c.min = min;
      c.max = max;
      c.step = step;
      // The default is set to the minimum.
      c.def = min;
      c.caps = 2;
      s->cameraControl[kZoomProperty].value = current;
    }
    // zoomStep keeps the step that was set up, so that the tests can compare it with the step the
    // call reports.
    zoomStep = step;
  }
  // Zoom reads the current value from the same side of the simulation that SetZoom filled for this
  // driver.
  int32_t Zoom() {
    return Vendor() ? camera->State()->vendorControl[kVendorZoom]
                    : camera->State()->cameraControl[kZoomProperty].value;
  }
  void SetCurrent(int32_t v) {
    if (Vendor()) camera->State()->vendorControl[kVendorZoom] = v;
    else camera->State()->cameraControl[kZoomProperty].value = v;
  }
  // On the vendor path, the count of control writes is used. On the inbox path, the Set operations
  // in the call log are counted. Calls past kSimCallLogSize are not counted, so the result stops
  // growing once the log is full.
  uint32_t Sends() {
    if (Vendor()) return camera->State()->vendorControlWrites;
    uint32_t n = 0;
    const qel::sim::SimCameraState* s = camera->State();
    for (uint32_t i = 0; i < s->callCount && i < qel::sim::kSimCallLogSize; ++i)
      n += s->calls[i].op == static_cast<uint8_t>(SimControlOp::Set);
    return n;
  }

  std::unique_ptr<SimCamera> camera;
  int32_t zoomStep = 0;
};

TEST_P(CameraControlTest, InitialReportsTheRange) {
  SetZoom(0, 100, 10, 40);
  int32_t min = -1, max = -1, step = -1, current = -1, flags = 0;
  ASSERT_EQ(QEL_CameraControlZoomInitial(&min, &max, &step, &current, &flags), 0);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 100);
  EXPECT_EQ(step, zoomStep);
  EXPECT_EQ(current, 40);
  // After Initial, QEL_CameraControlZoomCurrentValue must report the same current value of 40.
  EXPECT_EQ(QEL_CameraControlZoomCurrentValue(), 40);
}

TEST_P(CameraControlTest, StepSetClampMaxMinTable) {
  SetZoom(0, 100, 10, 0);
  // The range is read once before the table runs, so each step call can use it.
  ASSERT_EQ(QEL_CameraControlZoomInitialWithoutParam(), 0);
  const int32_t step = 10;
  struct Case {
    const char* name;
    int32_t start;
    int32_t (*call)();
    int32_t expected;
    bool sends;
  } cases[] = {
      {"in", 50, QEL_CameraControlZoomIn, 50 + step, true},
      {"out", 50, QEL_CameraControlZoomOut, 50 - step, true},
      {"in to the limit", 100 - step, QEL_CameraControlZoomIn, 100, true},
      {"in past the limit sends it", 95, QEL_CameraControlZoomIn, 100, true},
      {"in at the limit", 100, QEL_CameraControlZoomIn, 100, false},
      {"out at the limit", 0, QEL_CameraControlZoomOut, 0, false},
      {"max", 30, QEL_CameraControlZoomMax, 100, true},
      {"min", 30, QEL_CameraControlZoomMin, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCurrent(c.start);
    const uint32_t before = Sends();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(Zoom(), c.expected);
    EXPECT_EQ(QEL_CameraControlZoomCurrentValue(), c.expected);
    EXPECT_EQ(Sends() - before, c.sends ? 1u : 0u);
  }
  EXPECT_EQ(QEL_CameraControlZoomSetValue(40), 0);
  EXPECT_EQ(Zoom(), 40);
  int32_t value = 0;
  EXPECT_EQ(QEL_CameraControlZoomGetValue(&value), 0);
  EXPECT_EQ(value, 40);
}

// When the current value cannot be read, ZoomIn fails before it computes a new value. No Set is
// sent and the zoom stays at 50.
TEST_P(CameraControlTest, FailedReadSendsNothing) {
  SetZoom(0, 100, 10, 50);
  ASSERT_EQ(QEL_CameraControlZoomInitialWithoutParam(), 0);
  if (Vendor()) camera->State()->registerFailures = 1;
  else camera->State()->cameraControlConfig[kZoomProperty].failGet = 1;
  const uint32_t before = Sends();
  EXPECT_NE(QEL_CameraControlZoomIn(), 0);
  EXPECT_EQ(Sends(), before);
  EXPECT_EQ(Zoom(), 50);
}

// A failed set makes SetValue return nonzero, and the camera keeps its value of 50.
TEST_P(CameraControlTest, FailedSetIsTheResult) {
  SetZoom(0, 100, 10, 50);
  ASSERT_EQ(QEL_CameraControlZoomInitialWithoutParam(), 0);
  if (Vendor()) camera->State()->registerFailures = 2;
  else camera->State()->cameraControlConfig[kZoomProperty].failSet = 1;
  EXPECT_NE(QEL_CameraControlZoomSetValue(60), 0);
  EXPECT_EQ(Zoom(), 50);
}

// Every TEST_P runs twice: once through the inbox path ("usbvideo") and once through the vendor
// path ("usbqel").
INSTANTIATE_TEST_SUITE_P(Drivers, CameraControlTest, ::testing::Values(L"usbvideo", L"usbqel"));

class CameraControlEdgeTest : public UtilityTest {};

// A device object exists but no zoom Initial has run, so stepping, setting and getting zoom all
// return 1.
TEST_F(CameraControlEdgeTest, StepBeforeAnyInitialDoesNothing) {
  auto camera = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  EXPECT_EQ(QEL_CameraControlZoomIn(), 1);
  EXPECT_EQ(QEL_CameraControlZoomSetValue(5), 1);
  int32_t v = 0;
  EXPECT_EQ(QEL_CameraControlZoomGetValue(&v), 1);
}

// The interface is there (another control's Initial fetched it) but zoom's range never was read:
// a step or a limit from a cache of zeros would send the zoom to 0, so nothing is sent.
TEST_F(CameraControlEdgeTest, ZoomWithAnUnfilledCacheSendsNothingAfterOnlyPanInitial) {
  for (const wchar_t* service : {L"usbvideo", L"usbqel"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(service)));
    auto camera = Plug(L"5678", L"7&7e570001&0&0000", service);
    ASSERT_EQ(QEL_CreateDeviceObject(), 0);
    qel::sim::SimCameraState* s = camera->State();
    // Both driver paths get the same zoom state, range 0..100, step 10, current 50, so either path
    // could step if its range had been read.
    s->cameraControlConfig[kZoomProperty] = {1, 0, 100, 10, 0, 2};
    s->cameraControl[kZoomProperty].value = 50;
    s->vendorControl[kVendorZoom] = 50;
    s->vendorControlRange[kVendorZoom] = 50u | 10u << 8 | 0u << 16 | 100u << 24;
    int32_t min, max, step, current, flags;
    ASSERT_EQ(QEL_CameraControlPanInitial(&min, &max, &step, &current, &flags), 0);
    // The counters are read after PanInitial, so only the zoom calls that follow are checked.
    const uint32_t callsBefore = s->callCount, vendorBefore = s->vendorControlWrites;
    for (auto step : {&QEL_CameraControlZoomIn, &QEL_CameraControlZoomOut,
                      &QEL_CameraControlZoomMax, &QEL_CameraControlZoomMin})
      EXPECT_EQ(step(), 1);
    uint32_t sets = 0;
    for (uint32_t i = callsBefore; i < s->callCount && i < qel::sim::kSimCallLogSize; ++i)
      sets += s->calls[i].op == static_cast<uint8_t>(SimControlOp::Set);
    EXPECT_EQ(sets, 0u);
    EXPECT_EQ(s->vendorControlWrites, vendorBefore);
    EXPECT_EQ(s->cameraControl[kZoomProperty].value, 50);
    EXPECT_EQ(s->vendorControl[kVendorZoom], 50);
    // Once zoom's own range is read, it steps.
    ASSERT_EQ(QEL_CameraControlZoomInitialWithoutParam(), 0);
    EXPECT_EQ(QEL_CameraControlZoomIn(), 0);
    // The device object is destroyed so that the next service's iteration can create a fresh one.
    QEL_DestoryDeviceObject();
  }
}

// Byte 0xF6 is 246 unsigned and 246 - 256 = -10 signed. Pan reads the range bytes as signed, which
// gives -10..10, while zoom reads them unsigned and reports a minimum of 246.
TEST_F(CameraControlEdgeTest, VendorRangeBytesAreSignedForPanOnly) {
  auto camera = Plug(L"5678", L"7&7e570001&0&0000", L"usbqel");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  const uint32_t word = 0x0AF60100;  // bytes 0, 1, 0xF6, 0x0A
  camera->State()->vendorControlRange[1] = word;  // pan
  camera->State()->vendorControlRange[0] = word;  // zoom
  int32_t min, max, step, current, flags;
  ASSERT_EQ(QEL_CameraControlPanInitial(&min, &max, &step, &current, &flags), 0);
  EXPECT_EQ(min, -10);
  EXPECT_EQ(max, 10);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(flags, -1);
  ASSERT_EQ(QEL_CameraControlZoomInitial(&min, &max, &step, &current, &flags), 0);
  EXPECT_EQ(min, 246);
  EXPECT_EQ(max, 10);
}

// Without a Plug or QEL_CreateDeviceObject in this test, the control calls return 1.
TEST_F(CameraControlEdgeTest, GuardGivesOne) {
  EXPECT_EQ(QEL_CameraControlZoomCurrentValue(), 1);
  EXPECT_EQ(QEL_CameraControlTiltMax(), 1);
  EXPECT_EQ(QEL_CameraControlRollDown(), 1);
}

}  // namespace
