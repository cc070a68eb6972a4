// How the enumeration reads a device path and a hardware ID.
#include <gtest/gtest.h>

#include "device_pool.h"

using namespace qel::utility;

namespace {

const std::wstring kPath =
    L"\\\\?\\usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{6994ad05-93ef-11d0-a3cc-00a0c9223196}"
    L"\\global";

TEST(PathParsingTest, IdTexts) {
  EXPECT_EQ(IdTextFromPath(kPath, L"vid"), L"1234");
  EXPECT_EQ(IdTextFromPath(kPath, L"pid"), L"5678");
  EXPECT_EQ(IdTextFromPath(L"\\\\?\\USB#VID_ABCD&PID_00EF#x", L"vid"), L"abcd");
  // Without the word: from index 3 of the lower-cased path.
  EXPECT_EQ(IdTextFromPath(L"\\\\?\\root#camera#0000", L"vid"), L"\\roo");
  EXPECT_EQ(IdTextFromPath(L"ab", L"vid"), L"");
}

TEST(PathParsingTest, InstanceAndDeviceKeys) {
  EXPECT_EQ(InstanceIdFromPath(kPath), L"vid_1234&pid_5678&mi_00\\7&1a2b3c4d&0&0000");
  EXPECT_EQ(DeviceKeyFromPath(kPath), L"usb\\vid_1234&pid_5678&mi_00\\7&1a2b3c4d&0&0000");
  // No "vid": no instance, so no revision is looked up.
  EXPECT_EQ(InstanceIdFromPath(L"\\\\?\\root#camera#0000#{6994ad05}"), L"");
  EXPECT_EQ(DeviceKeyFromPath(L"\\\\?"), L"");
}

TEST(PathParsingTest, RevisionFromHardwareId) {
  std::wstring rev = L"keep";
  EXPECT_TRUE(RevisionFromHardwareId(L"USB\\VID_1234&PID_5678&REV_0102&MI_00", &rev));
  EXPECT_EQ(rev, L"0102");
  rev = L"keep";
  EXPECT_FALSE(RevisionFromHardwareId(L"USB\\VID_1234&PID_5678&MI_00", &rev));
  EXPECT_FALSE(RevisionFromHardwareId(L"rev_0001", &rev));  // at the start: not taken
  EXPECT_EQ(rev, L"keep");
  EXPECT_TRUE(RevisionFromHardwareId(L"x&REV_01", &rev));  // short: what there is
  EXPECT_EQ(rev, L"01");
}

TEST(PathParsingTest, DriverTypes) {
  EXPECT_EQ(DriverTypeFromService(L"usbvideo"), kDriverUsbVideo);
  EXPECT_EQ(DriverTypeFromService(L"USBQEL"), kDriverVendor);
  EXPECT_EQ(DriverTypeFromService(L"ruvanta"), kDriverVendor);
  EXPECT_EQ(DriverTypeFromService(L"usbvideo2"), kDriverOther);
  EXPECT_EQ(DriverTypeFromService(L""), kDriverOther);
}

}  // namespace
