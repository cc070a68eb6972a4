#include "simworld_env.h"

#include <objbase.h>

#include "probe_ids.h"

namespace simworld {
namespace {

std::unique_ptr<StandInInstall> g_standIn;
using RegFn = HRESULT(WINAPI*)();

// Calls a no-argument export by name; a missing export gives E_FAIL.
HRESULT CallExport(HMODULE m, const char* name) {
  auto fn = reinterpret_cast<RegFn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return fn ? fn() : E_FAIL;
}

}  // namespace

StandInInstall* SimWorldEnvironment::StandIn() { return g_standIn.get(); }

void SimWorldEnvironment::SetUp() {
  m_comInit = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  g_standIn = std::make_unique<StandInInstall>();
  ASSERT_TRUE(g_standIn->ok()) << "simdevenum.dll could not be installed";
  m_probe = LoadLibraryW((ExeFolder() + kProbeModule).c_str());
  ASSERT_NE(m_probe, nullptr);
  ASSERT_EQ(CallExport(m_probe, "DllRegisterServer"), S_OK);
}

void SimWorldEnvironment::TearDown() {
  if (m_probe) CallExport(m_probe, "DllUnregisterServer");
  g_standIn.reset();
  if (m_comInit) CoUninitialize();
}

}  // namespace simworld
