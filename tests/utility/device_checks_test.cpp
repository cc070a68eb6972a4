// QEL_CheckVIDPID against the simulated cameras' Enum keys, the rescan's
// reading of the driver's service name, and a focus command whose confirming
// read fails.
#include <gtest/gtest.h>
#include <windows.h>

#include "qel_utility.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

bool SetEnumValue(const SimCamera& camera, const wchar_t* name, DWORD type,
                  const std::wstring& data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SimEnumKeyPath(camera.Id()).c_str(), 0, KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS)
    return false;
  // Multi-strings carry their own terminators; one more ends the list.
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  const LONG r =
      RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

std::unique_ptr<SimCamera> PlugWithVid(const std::wstring& vid, const std::wstring& pid,
                                       const std::wstring& instance) {
  SimDeviceId id;
  id.vid = vid;
  id.pid = pid;
  id.instance = instance;
  id.friendlyName = L"Varo Sim Camera " + vid + L" " + pid;
  id.service = L"usbvideo";
  auto camera = std::make_unique<SimCamera>(id);
  EXPECT_TRUE(camera->Plugged());
  return camera;
}

class DeviceChecksTest : public UtilityTest {};

struct HardwareIdCase {
  const char* name;
  std::wstring hardwareIds;  // a multi-string: "\0" between the strings
  int32_t vid, pid;
  int32_t result;
};

TEST_F(DeviceChecksTest, CheckVidPidSearchesTheFirstHardwareIdOfEachCamera) {
  using namespace std::string_literals;
  const HardwareIdCase cases[] = {
      {"listed", L"USB\\VID_1234&PID_5678&REV_0100\0"s, 0x1234, 0x5678, 0},
      {"other PID", L"USB\\VID_1234&PID_5678&REV_0100\0"s, 0x1234, 0x5679, -2},
      {"lower-case id", L"usb\\vid_0c45&pid_6340&rev_0100\0"s, 0x0c45, 0x6340, 0},
      {"second string not searched", L"USB\\VID_1234&PID_5678&REV_0100\0USB\\VID_0C45&PID_6340\0"s,
       0x0c45, 0x6340, -2},
      {"first of two strings", L"USB\\VID_0C45&PID_6340&REV_0001\0USB\\VID_0C45&PID_6340\0"s,
       0x0c45, 0x6340, 0},
  };
  for (const HardwareIdCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = PlugWithVid(L"0c45", L"6340", L"7&7e570011&0&0000");
    ASSERT_TRUE(SetEnumValue(*camera, L"HardwareID", REG_MULTI_SZ, c.hardwareIds));
    // No pool is needed.
    EXPECT_EQ(QEL_CheckVIDPID(c.vid, c.pid), c.result);
  }
  // Unplugged: the Enum key has gone with the camera.
  EXPECT_EQ(QEL_CheckVIDPID(0x0c45, 0x6340), -2);
}

TEST_F(DeviceChecksTest, RescanReadsTheServiceNameWithItsShortBuffer) {
  auto camera = Plug(L"5678", L"7&7e570012&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  struct Case {
    std::wstring service;
    int32_t type;
  } cases[] = {
      {L"usbqel", 1},
      {L"usbvideo", 0},
      {L"Ruvanta", 1},
      // "usbvideo" padded with terminators: 15 characters fill the 32-byte buffer and are read
      // (the inbox driver), 16 do not fit and give no name at all; a buffer of another size
      // would tell the two the other way round or alike.
      {std::wstring(L"usbvideo") + std::wstring(7, L'\0'), 0},
      {std::wstring(L"usbvideo") + std::wstring(8, L'\0'), 2},
      {L"usbvideo1234567", 2},       // 15 characters: read, another driver
      {std::wstring(300, L'u'), 2},  // longer than the enumeration's buffer too
      {L"USBVIDEO", 0},              // and the device is usable again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service.size() << " characters");
    ASSERT_TRUE(SetEnumValue(*camera, L"Service", REG_SZ, c.service));
    EXPECT_EQ(QEL_RescanQELDevice(), 1);
    int32_t type = -7;
    ASSERT_EQ(QEL_GetDriverType(&type), 0);
    EXPECT_EQ(type, c.type);
  }
  uint32_t value = 0;
  camera->Register(2, 0x213) = 0x42;
  camera->Register(0, 0xD160) = 2;
  EXPECT_EQ(QEL_GetPropertyValue(0x213, &value), 0);
  EXPECT_EQ(value, 0x42u);
}

TEST_F(DeviceChecksTest, FailedFocusConfirmReadIsTheResult) {
  auto camera = Plug(L"5678", L"7&7e570013&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  camera->State()->focusStuck = 1;  // a successful read would restart the firmware
  camera->Mark();
  camera->State()->readFailures = qel::sim::kAllRequests;
  const int32_t result = QEL_DoOV3640AF_Once();
  camera->State()->readFailures = 0;
  EXPECT_EQ(result, -301);
  // The commands went out; nothing follows the failed read.
  EXPECT_EQ(camera->Writes(),
            (Writes{{0xD160, 3}, {0x3F00, 2}, {0xD160, 3}, {0x3F00, 3}, {0xD160, 3}}));
}

}  // namespace
