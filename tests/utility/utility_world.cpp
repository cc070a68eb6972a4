#include "utility_world.h"

#include <objbase.h>

#include "probe_ids.h"
#include "qel_utility.h"
#include "stand_in_install.h"
#include "test_process.h"

namespace utility_test {
namespace {

std::unique_ptr<simworld::StandInInstall> g_standIn;
std::unique_ptr<TempFolder> g_temp;
bool g_com = false;

// Loads the module and calls a named export that takes no arguments. A failed load returns its
// Win32 error as an HRESULT, and a missing export returns E_FAIL.
HRESULT CallExport(const std::wstring& dll, const char* name) {
  using RegFn = HRESULT(WINAPI*)();
  HMODULE m = LoadLibraryW(dll.c_str());
  if (!m) return HRESULT_FROM_WIN32(GetLastError());
  auto fn = reinterpret_cast<RegFn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return fn ? fn() : E_FAIL;
}

}  // namespace

std::wstring ExeFolder() { return simworld::ExeFolder(); }

std::wstring WriteTempFile(const std::string& name, const std::string& bytes) {
  // The temporary folder is made on the first call and shared by later files until the world's
  // TearDown resets it.
  if (!g_temp) g_temp = std::make_unique<TempFolder>();
  // The name is widened byte by byte, so only ASCII names come out as written.
  const std::wstring path = g_temp->Path() + std::wstring(name.begin(), name.end());
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(f);
  return path;
}

void UtilityWorld::SetUp() {
  // Records whether COM started (S_FALSE counts), so TearDown calls CoUninitialize only to match a
  // successful start.
  g_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  g_standIn = std::make_unique<simworld::StandInInstall>();
  ASSERT_TRUE(g_standIn->ok()) << "simdevenum.dll could not be installed";
  ASSERT_EQ(CallExport(ExeFolder() + L"simcamera.dll", "DllRegisterServer"), S_OK);
  ASSERT_EQ(CallExport(ExeFolder() + simworld::kProbeModule, "DllRegisterServer"), S_OK);
}

void UtilityWorld::TearDown() {
  QEL_DestoryDeviceObject();
  CallExport(ExeFolder() + simworld::kProbeModule, "DllUnregisterServer");
  g_standIn.reset();
  g_temp.reset();
  if (g_com) CoUninitialize();
}

namespace {

SimDeviceId CameraId(const std::wstring& pid, const std::wstring& instance,
                     const std::wstring& service, const std::wstring& hardwareId) {
  SimDeviceId id;
  id.pid = pid;
  id.instance = instance;
  id.friendlyName = L"Varo Sim Camera " + pid;
  id.service = service;
  id.hardwareId = hardwareId;
  return id;
}

}  // namespace

SimCamera::SimCamera(const std::wstring& pid, const std::wstring& instance,
                     const std::wstring& service, const std::wstring& hardwareId)
    : SimCamera(CameraId(pid, instance, service, hardwareId)) {}

SimCamera::SimCamera(const SimDeviceId& id) : m_id(id) {
  // Unplugging first drops any entry an earlier camera left under the same id; the plug result is
  // what Plugged() reports.
  UnplugSimDevice(m_id);
  m_plugged = PlugSimDevice(m_id);
  // A fresh state: no fault or register of an earlier test carries over.
  if (SUCCEEDED(m_device.Open(Path()))) {
    {
      qel::sim::SimStateLock lock(&m_device);
      m_device.State()->magic = 0;
    }
    // The inner scope releases the state lock before Close and the second Open.
    m_device.Close();
    m_device.Open(Path());
  }
}

SimCamera::~SimCamera() {
  UnplugSimDevice(m_id);
  m_device.Close();
}

void SimCamera::Mark() {
  qel::sim::SimStateLock lock(&m_device);
  m_mark = State()->journalCount;
}

std::vector<qel::sim::SimJournalEntry> SimCamera::Journal() {
  qel::sim::SimStateLock lock(&m_device);
  std::vector<qel::sim::SimJournalEntry> out;
  // With mark 3 and journalCount 7, entries 3 to 6 are copied, each read at its index modulo the
  // ring size so counts past the ring wrap around.
  for (uint32_t i = m_mark; i < State()->journalCount; ++i)
    out.push_back(State()->journal[i % qel::sim::kSimJournalSize]);
  return out;
}

Writes SimCamera::Writes() {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const auto& e : Journal())
    if (e.op == static_cast<uint8_t>(qel::sim::SimPortOp::SetValue) && e.hresult == 0)
      out.emplace_back(e.address, e.value);
  return out;
}

uint16_t& SimCamera::Register(uint16_t bank, uint16_t address) {
  // Returns a reference into the shared state without taking the lock, so tests can both read and
  // preset registers.
  return State()->registers[bank][address];
}

void UtilityTest::TearDown() { QEL_DestoryDeviceObject(); }

void PluggedCameraTest::SetUp() {
  camera = Plug(L"5678", L"7&7e570001&0&0000");
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  camera->Mark();
}

std::unique_ptr<SimCamera> UtilityTest::Plug(const std::wstring& pid, const std::wstring& instance,
                                             const std::wstring& service,
                                             const std::wstring& hardwareId) {
  auto camera = std::make_unique<SimCamera>(pid, instance, service, hardwareId);
  // EXPECT rather than ASSERT: a failed plug is recorded, but the caller still gets its camera.
  EXPECT_TRUE(camera->Plugged());
  return camera;
}

}  // namespace utility_test

int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new utility_test::UtilityWorld);
  return RUN_ALL_TESTS();
}
