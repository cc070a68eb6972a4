/*
 * Checks the simulated camera's registry entries under HKEY_LOCAL_MACHINE. Plugging writes an
 * interface key with its Control and #GLOBAL subkeys plus an Enum key for the instance; activation
 * is the Control key's ReferenceCount; unplugging removes both trees. The fixture uses a fixed
 * instance and unplugs it before and after each case, so a key left by an earlier run cannot
 * change a result.
 */
#include "sim_device.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Returns "<missing>" when the value is absent or not a string, so a comparison fails with a
// readable message. The size passed is in bytes, as RegGetValueW expects.
std::wstring ReadText(const std::wstring& path, const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS)
    return L"<missing>";
  return buffer;
}

DWORD ReadDword(const std::wstring& path, const wchar_t* name) {
  // The starting value comes back unchanged when the read fails, so a missing value cannot pass as
  // 0 or 1.
  DWORD value = 0xDEADBEEF, size = sizeof(value);
  RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

class SimDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { id.instance = L"9&feed&0&0001"; UnplugSimDevice(id); }
  void TearDown() override { UnplugSimDevice(id); }
  SimDeviceId id;
};

// The id is left at its defaults here. The interface key name is the device path with "\\?\"
// written as "##?#" and without the trailing "\global", while the instance id uses upper-case
// markers.
TEST(SimDeviceNames, DefaultDeviceNamesUseLowerCaseMarkers) {
  SimDeviceId id;
  EXPECT_EQ(SimInterfaceKeyName(id),
            L"##?#usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{6994ad05-93ef-11d0-a3cc-00a0c9223196}");
  EXPECT_EQ(SimDevicePath(id),
            L"\\\\?\\usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\\global");
  EXPECT_EQ(SimDeviceInstanceId(id), L"USB\\VID_1234&PID_5678&MI_00\\7&1a2b3c4d&0&0000");
}

TEST_F(SimDeviceTest, PlugWritesInterfaceAndEnumKeys) {
  ASSERT_TRUE(PlugSimDevice(id));
  EXPECT_TRUE(IsSimDevicePlugged(id));
  EXPECT_TRUE(IsSimDeviceActive(id));
  const std::wstring key = SimInterfaceKeyPath(id);
  EXPECT_EQ(ReadText(key, L"DeviceInstance"), SimDeviceInstanceId(id));
  EXPECT_EQ(ReadDword(key + L"\\Control", L"ReferenceCount"), 1u);
  EXPECT_EQ(ReadText(key + L"\\#GLOBAL", L"SymbolicLink"), SimDevicePath(id));
  const std::wstring params = key + L"\\#GLOBAL\\Device Parameters";
  EXPECT_EQ(ReadText(params, L"FriendlyName"), L"Varo Sim Camera");
  EXPECT_EQ(ReadText(params, L"CLSID"), kSimCameraClsidText);
  EXPECT_EQ(ReadText(params, L"DevicePath"), SimDevicePath(id));
  // The Enum path is made of the model part and the id's own instance, here the fixture's rather
  // than the default one.
  const std::wstring device =
      L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678&MI_00\\9&feed&0&0001";
  EXPECT_EQ(SimEnumKeyPath(id), device);
  EXPECT_EQ(ReadText(device, L"FriendlyName"), L"Varo Sim Camera");
  EXPECT_EQ(ReadText(device, L"DeviceDesc"), L"Varo Sim Camera");
  EXPECT_EQ(ReadText(device, L"ClassGUID"), kImageClassGuidText);
}

TEST_F(SimDeviceTest, GivenClsidIsWritten) {
  id.clsid = L"{00000000-1111-2222-3333-444444444444}";
  ASSERT_TRUE(PlugSimDevice(id));
  EXPECT_EQ(ReadText(SimInterfaceKeyPath(id) + L"\\#GLOBAL\\Device Parameters", L"CLSID"), id.clsid);
}

TEST_F(SimDeviceTest, DeactivateAndActivateChangeReferenceCount) {
  // Changing activation fails while the device is not plugged.
  EXPECT_FALSE(SetSimDeviceActive(id, false)) << "not plugged";
  ASSERT_TRUE(PlugSimDevice(id));
  ASSERT_TRUE(SetSimDeviceActive(id, false));
  EXPECT_EQ(ReadDword(SimInterfaceKeyPath(id) + L"\\Control", L"ReferenceCount"), 0u);
  EXPECT_TRUE(IsSimDevicePlugged(id));
  EXPECT_FALSE(IsSimDeviceActive(id));
  ASSERT_TRUE(SetSimDeviceActive(id, true));
  EXPECT_TRUE(IsSimDeviceActive(id));
}

TEST_F(SimDeviceTest, UnplugRemovesBothTrees) {
  ASSERT_TRUE(PlugSimDevice(id));
  ASSERT_TRUE(UnplugSimDevice(id));
  EXPECT_FALSE(IsSimDevicePlugged(id));
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SimEnumKeyPath(id).c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  // Unplugging an absent device returns true, so the repeated unplug in SetUp and TearDown does no
  // harm.
  EXPECT_TRUE(UnplugSimDevice(id)) << "unplugging an absent device is done already";
}

TEST_F(SimDeviceTest, UnplugLeavesOtherInstancesOfTheSameModel) {
  SimDeviceId other = id;
  other.instance = L"9&feed&0&0002";
  ASSERT_TRUE(PlugSimDevice(id));
  ASSERT_TRUE(PlugSimDevice(other));
  ASSERT_TRUE(UnplugSimDevice(id));
  EXPECT_TRUE(IsSimDevicePlugged(other));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SimEnumKeyPath(other).c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // TearDown unplugs only the fixture's id, so the second instance is removed here.
  UnplugSimDevice(other);
}

}  // namespace
