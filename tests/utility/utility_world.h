// The world of the utility library's tests: the device list stand-in, the simulated camera module
// and the probe virtual camera registered once per program; per test, simulated cameras plugged
// with their Enum keys (service and hardware ID) and fresh device states whose journals the tests
// read.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "sim_camera_state.h"
#include "sim_device.h"

namespace utility_test {

// Register writes as address/value pairs.
using Writes = std::vector<std::pair<uint16_t, uint16_t>>;
// What a register request the simulated camera fails comes back as (ERROR_GEN_FAILURE).
constexpr int32_t kFault = static_cast<int32_t>(0x8007001F);

// One plugged simulated camera: its device list entry and its shared state.
class SimCamera {
 public:
  SimCamera(const std::wstring& pid, const std::wstring& instance, const std::wstring& service,
            const std::wstring& hardwareId);
  // Any id, the VID included.
  explicit SimCamera(const SimDeviceId& id);
  ~SimCamera();
  bool Plugged() const { return m_plugged; }
  const SimDeviceId& Id() const { return m_id; }
  std::wstring Path() const { return SimDevicePath(m_id); }
  qel::sim::SimCameraState* State() { return m_device.State(); }
  qel::sim::SimCameraDevice* Device() { return &m_device; }

  // The journal from here on.
  void Mark();
  std::vector<qel::sim::SimJournalEntry> Journal();
  // Writes only (SetValue), as address/value pairs, since the mark.
  utility_test::Writes Writes();
  uint16_t& Register(uint16_t bank, uint16_t address);

 private:
  SimDeviceId m_id;
  qel::sim::SimCameraDevice m_device;
  uint32_t m_mark = 0;
  bool m_plugged = false;
};

// Per program: COM (apartment, as the library's callers have it), stand-in and registrations.
class UtilityWorld : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// Per test: the pool destroyed before and after.
class UtilityTest : public ::testing::Test {
 protected:
  void TearDown() override;
  // A camera on the inbox driver unless the service says otherwise.
  std::unique_ptr<SimCamera> Plug(const std::wstring& pid, const std::wstring& instance,
                                  const std::wstring& service = L"usbvideo",
                                  const std::wstring& hardwareId = L"");
};

// One camera on the inbox driver, the device object created and the journal marked.
class PluggedCameraTest : public UtilityTest {
 protected:
  void SetUp() override;
  std::unique_ptr<SimCamera> camera;
};

std::wstring ExeFolder();
// Text file of the given bytes in a fresh temporary folder (kept until the program ends).
std::wstring WriteTempFile(const std::string& name, const std::string& bytes);

}  // namespace utility_test
