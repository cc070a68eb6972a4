// Stored settings through the real broker process: values set on the simulated camera and saved
// reach the broker's INI file; a process that knew nothing yet restores them to the camera in
// order; a save before any load leaves the INI's other values alone.
#include "register_camera.h"

#include "e2e_fixture.h"
#include "shared_param_block.h"
#include "stored_controls.h"

namespace tandro::test {
namespace {

using Strings = std::vector<std::string>;

class StoredControlsE2e : public RegisterCamera {
 protected:
  void SetUp() override {
    RegisterCamera::SetUp();
    ASSERT_FALSE(vcam_e2e::PipeExists()) << "another broker is running";
    ASSERT_EQ(1, shared.OpenSharedParamBlock());
    ini = folder.Path() + L"QELRegistryTool.ini";
  }
  std::wstring IniValue(const wchar_t* key) {
    wchar_t text[32] = {};
    GetPrivateProfileStringW(L"Tandro", key, L"", text, 32, ini.c_str());
    return text;
  }

  TempFolder folder;
  std::wstring ini;
  SharedParamBlock shared;
  vcam_e2e::Broker broker;
};

TEST_F(StoredControlsE2e, SavedSettingsReachTheIniAndComeBackToTheCamera) {
  ASSERT_TRUE(broker.Start(folder.Path(),
                           "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n[Tandro]\r\n"
                           "ExposureCurrentValue=-7\r\nExposureAutoCurrentValue=2\r\n"
                           "RollCurrentValue=2\r\nLowLightCompensationCurrentValue=0\r\n"));
  {
    // A page of a process that never ran restores: the user changes two settings and saves.
    DeviceControls controls;
    controls.Bind(camera.Get());
    StoredControlValues stored;
    ASSERT_EQ(S_OK, SetDeviceControl(controls[kBrightnessEntry], kBrightnessEntry, 20));
    stored.procAmp[kBrightness] = 20;
    SetPowerLineFrequency(camera.Get(), stored, 2);
    ASSERT_EQ(1, SaveProcAmpValues(stored, shared.Param()));
  }
  EXPECT_EQ(L"20", IniValue(L"BrightnessCurrentValue"));
  EXPECT_EQ(L"2", IniValue(L"PowerLineFrequencyCurrentValue"));
  EXPECT_EQ(L"-1000", IniValue(L"ContrastCurrentValue")) << "never known here: not stored as 0";
  EXPECT_EQ(L"-7", IniValue(L"ExposureCurrentValue")) << "the other group as the INI held it";
  EXPECT_EQ(L"2", IniValue(L"RollCurrentValue"));

  // A fresh process's restore: brightness and the camera group go out, flags before values.
  device.PowerCycle();
  DeviceControls controls;
  controls.Bind(camera.Get());
  StoredControlValues stored;
  std::fill(std::begin(shared.Param()->TandroProcAmp), std::end(shared.Param()->TandroProcAmp), 0);
  const uint32_t calls = CallMark();
  EXPECT_EQ(2, RestoreProcAmpValues(controls, stored, shared.Param()));
  EXPECT_EQ(4, RestoreCameraControlValues(controls, stored, shared.Param()));
  EXPECT_EQ(Strings({"set procamp 0 value=20 flags=2", "set camera 4 value=-6 flags=2",
                     "set camera 4 value=-7 flags=2", "set camera 2 value=2 flags=2"}),
            Calls(calls, true));
  EXPECT_EQ(20, State()->procAmp[VideoProcAmp_Brightness].value);
  EXPECT_EQ(-7, State()->cameraControl[CameraControl_Exposure].value);
  EXPECT_EQ(0x0000, Peek(3, 0x3C00)) << "60 Hz restored into the sensor";
  EXPECT_EQ(-7, stored.cameraControl[kExposure]);
  ASSERT_TRUE(broker.Stop());
}

}  // namespace
}  // namespace tandro::test
