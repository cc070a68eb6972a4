// The device pool through the library's exports: enumeration, guards, identity, create and
// destroy cycles, rescan.
#include <gtest/gtest.h>

#include <string>

#include "debug_output_reader.h"
#include "qel_utility.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

// Tests of the device pool through the exported QEL functions. Plug adds a simulated camera with a
// product ID, an instance ID and optionally a service name and a hardware ID, and it stays plugged
// while its handle lives. QEL_CreateDeviceObject enumerates the cameras into at most sixteen
// slots, and only when no pool exists. By-index exports address those slots, and the unindexed
// ones use device zero or, for VID and PID, the last camera enumerated. Without a pool or slot,
// the exports return 1 and emit a trace naming the null pointer. Rescan rebinds device zero to
// whatever is plugged now.
class PoolTest : public UtilityTest {};

TEST_F(PoolTest, TwoCamerasAndASourceWithoutPathGiveTwoSlots) {
  // Camera a has a revision in its hardware ID and camera b has none, so the revision below can
  // only come from a.
  auto a = Plug(L"5678", L"7&7e570001&0&0000", L"usbvideo", L"USB\\VID_1234&PID_5678&REV_0102&MI_00");
  auto b = Plug(L"5679", L"7&7e570002&0&0000", L"usbqel", L"USB\\VID_1234&PID_5679&MI_00");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  EXPECT_EQ(QEL_HowManyQELDevices(), 2);  // the probe virtual camera has no DevicePath

  int32_t vid = 0, pid = 0;
  ASSERT_EQ(QEL_GetVIDPID(&vid, &pid), 0);
  EXPECT_EQ(vid, 0x1234);
  EXPECT_EQ(pid, 0x5679);  // the last camera enumerated
  ASSERT_EQ(QEL_GetVIDPIDByIdx(&vid, &pid, 0), 0);
  EXPECT_EQ(pid, 0x5678);
  ASSERT_EQ(QEL_GetVIDPIDByIdx(&vid, &pid, 1), 0);
  EXPECT_EQ(pid, 0x5679);

  wchar_t wide[260] = {};
  ASSERT_EQ(QEL_GetDevicePathByIdxU(wide, 1), 0);
  EXPECT_EQ(std::wstring(wide), b->Path());
  char narrow[260] = {};
  ASSERT_EQ(QEL_GetDevicePathByIdx(narrow, 0), 0);
  const std::wstring aPath = a->Path();
  // The narrow path is the wide path narrowed character by character; the simulated paths are
  // ASCII.
  EXPECT_EQ(std::string(narrow), std::string(aPath.begin(), aPath.end()));

  // The revision comes from the hardware ID of the last camera that has one.
  int32_t revision = -1;
  ASSERT_EQ(GetFirmwareVersion(&revision), 0);
  EXPECT_EQ(revision, 0x0102);

  // Bank 2 selected, then the chip version read, on each camera at enumeration.
  EXPECT_EQ(a->Register(0, 0xD160), 2);
  EXPECT_EQ(b->Register(0, 0xD160), 2);
}

TEST_F(PoolTest, DriverTypeFollowsTheServiceName) {
  struct Case {
    const wchar_t* service;
    int32_t type;
  } cases[] = {{L"usbvideo", 0}, {L"USBVideo", 0}, {L"usbqel", 1}, {L"Ruvanta", 1},
               {L"another", 2},  {L"", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "service \"" << std::wstring(c.service).c_str() << "\"");
    auto camera = Plug(L"5678", L"7&7e570003&0&0000", c.service);
    ASSERT_EQ(QEL_CreateDeviceObject(), 0);
    int32_t type = -7;
    EXPECT_EQ(QEL_GetDriverType(&type), 0);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(QEL_GetDriverTypeByIdx(&type, 0), 0);
    EXPECT_EQ(type, c.type);
    // Destroying the pool makes the next create enumerate again, this time with the next case's
    // camera. The previous camera is unplugged when its handle leaves scope.
    QEL_DestoryDeviceObject();
  }
}

TEST_F(PoolTest, NoCameraGivesMinusTwoAndTheGuardTrace) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  EXPECT_EQ(QEL_CreateDeviceObject(), -2);
  EXPECT_EQ(QEL_HowManyQELDevices(), 0);
  EXPECT_TRUE(reader.Traced("g_pQuorvelAPool is NULL"));
  EXPECT_EQ(QEL_IsDeviceExist(), 1);
}

TEST_F(PoolTest, GuardTable) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  // No pool.
  int32_t type = 9, vid = 7, pid = 7;
  // Without a pool, the driver type output is still set to -1, while VID and PID keep their
  // values.
  EXPECT_EQ(QEL_GetDriverTypeByIdx(&type, 0), 1);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(QEL_GetVIDPID(&vid, &pid), 1);
  EXPECT_EQ(vid, 7);
  EXPECT_EQ(QEL_IsQELDeviceRunning(), 0);
  EXPECT_EQ(QEL_RescanQELDevice(), 0);
  EXPECT_TRUE(reader.Traced("g_pQuorvelAPool is NULL"));

  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  auto b = Plug(L"5679", L"7&7e570002&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  struct Case {
    int32_t index;
    const char* trace;
  } cases[] = {{5, "g_pQuorvelAPool->m_pQuorvelA[5] is NULL"},
               {-1, "g_pQuorvelAPool->m_pQuorvelA[-1] is NULL"},
               {16, "g_pQuorvelAPool->m_pQuorvelA[16] is NULL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    type = 9;
    vid = pid = 7;
    EXPECT_EQ(QEL_GetDriverTypeByIdx(&type, c.index), 1);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(QEL_GetVIDPIDByIdx(&vid, &pid, c.index), 1);
    EXPECT_EQ(vid, 7);
    EXPECT_EQ(pid, 7);
    wchar_t path[260] = L"untouched";
    EXPECT_EQ(QEL_GetDevicePathByIdxU(path, c.index), 1);
    EXPECT_EQ(std::wstring(path), L"untouched");
    uint32_t value = 0x55;
    EXPECT_EQ(QEL_GetPropertyValueByIdx(0x213, &value, c.index), 1);
    EXPECT_EQ(value, 0x55u);
    EXPECT_TRUE(reader.Traced(c.trace));
  }
  // Index 16 also produces a trace from the pointer check in QEL_GetVIDPIDByIdx.
  EXPECT_TRUE(reader.Traced("QEL_GetVIDPIDByIdx:CheckQuorvelInterfacePointer failed!idx=16"));
}

TEST_F(PoolTest, CreateCreateDestroyCreate) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  EXPECT_EQ(QEL_HowManyQELDevices(), 1);
  auto b = Plug(L"5679", L"7&7e570002&0&0000");
  // A pool exists: no new enumeration.
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  EXPECT_EQ(QEL_HowManyQELDevices(), 1);
  QEL_DestoryDeviceObject();
  QEL_DestoryDeviceObject();  // twice is safe
  EXPECT_EQ(QEL_HowManyQELDevices(), 0);
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  EXPECT_EQ(QEL_HowManyQELDevices(), 2);
}

TEST_F(PoolTest, RunningStateReadsRegister622InBank2) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  EXPECT_EQ(QEL_IsQELDeviceRunning(), 0);
  // The running flag is register 0x622 in bank 2. The bank register starts at 3 so that the read
  // can be seen switching it to 2.
  a->Register(2, 0x622) = 1;
  a->Register(0, 0xD160) = 3;
  EXPECT_EQ(QEL_IsQELDeviceRunning(), 1);
  EXPECT_EQ(a->Register(0, 0xD160), 2);
}

TEST_F(PoolTest, RescanAfterReplugRebindsDeviceZero) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  a.reset();  // unplugged: the rescan finds no camera with a path
  // The rescan returns 1 and finds no camera. Device zero then reports driver type 2, and a
  // property read returns 1 with the value untouched.
  EXPECT_EQ(QEL_RescanQELDevice(), 1);
  int32_t type = -7;
  ASSERT_EQ(QEL_GetDriverType(&type), 0);
  EXPECT_EQ(type, 2);
  uint32_t value = 0x55;
  EXPECT_EQ(QEL_GetPropertyValue(0x213, &value), 1);  // no filter: no transfer
  EXPECT_EQ(value, 0x55u);

  // The same instance plugged back under usbqel is bound by the next rescan, and reports driver
  // type 1.
  a = Plug(L"5678", L"7&7e570001&0&0000", L"usbqel");
  EXPECT_EQ(QEL_RescanQELDevice(), 1);
  ASSERT_EQ(QEL_GetDriverType(&type), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(QEL_HowManyQELDevices(), 1);
  a->Register(2, 0x213) = 0x42;
  a->Register(0, 0xD160) = 2;
  // Property 0x213 is read from bank 2, where 0x42 was seeded.
  EXPECT_EQ(QEL_GetPropertyValue(0x213, &value), 0);
  EXPECT_EQ(value, 0x42u);
}

// The camera-control interface came from the filter of the camera that went: the rescan lets it
// go with that filter, and the controls reach the camera now bound once initialised again.
TEST_F(PoolTest, RescanLetsTheOldCameraControlGo) {
  auto a = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  constexpr int kZoom = 3;
  a->State()->cameraControlConfig[kZoom] = {1, 0, 100, 10, 0, 2};
  ASSERT_EQ(QEL_CameraControlZoomInitialWithoutParam(), 0);
  auto b = Plug(L"5679", L"7&7e570002&0&0000");
  b->State()->cameraControlConfig[kZoom] = {1, 0, 100, 10, 0, 2};
  a.reset();
  EXPECT_EQ(QEL_RescanQELDevice(), 1);
  // Until the zoom control is initialised again, setting and zooming fail with 1. After that, the
  // value 30 reaches camera b.
  EXPECT_EQ(QEL_CameraControlZoomSetValue(30), 1) << "a control set through the old filter";
  EXPECT_EQ(QEL_CameraControlZoomIn(), 1);
  ASSERT_EQ(QEL_CameraControlZoomInitialWithoutParam(), 0);
  EXPECT_EQ(QEL_CameraControlZoomSetValue(30), 0);
  EXPECT_EQ(b->State()->cameraControl[kZoom].value, 30);
}

TEST_F(PoolTest, SeventeenCamerasFillSixteenSlots) {
  std::vector<std::unique_ptr<SimCamera>> cameras;
  for (int i = 0; i < 17; ++i) {
    wchar_t instance[32];
    // Instance numbers 0x100 to 0x110 keep all seventeen cameras distinct.
    swprintf(instance, 32, L"7&7e57%04x&0&0000", 0x100 + i);
    cameras.push_back(Plug(L"5678", instance));
  }
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  EXPECT_EQ(QEL_HowManyQELDevices(), 16);
  int32_t type = 0;
  // Index 15 is the last slot; the seventeenth camera has none.
  EXPECT_EQ(QEL_GetDriverTypeByIdx(&type, 15), 0);
  EXPECT_EQ(QEL_GetDriverTypeByIdx(&type, 16), 1);
}

}  // namespace
