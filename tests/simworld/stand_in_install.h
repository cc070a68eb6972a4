// Installs the device enumerator stand-in (simdevenum.dll beside the test) for one test program and
// puts the prefix back as it was when the program ends.
#pragma once

#include <windows.h>

#include <string>

namespace simworld {

std::wstring ExeFolder();                     // with trailing backslash
std::wstring DevEnumServerDefault();          // the enumerator's InprocServer32 default value
std::wstring DevEnumServerRemembered();       // the value kept by the stand-in, or empty

class StandInInstall {
 public:
  StandInInstall();
  ~StandInInstall();
  StandInInstall(const StandInInstall&) = delete;
  StandInInstall& operator=(const StandInInstall&) = delete;

  bool ok() const { return m_ok; }
  HRESULT Register();
  HRESULT Unregister();

 private:
  HMODULE m_dll = nullptr;
  bool m_wasInstalled = false;
  bool m_ok = false;
};

}  // namespace simworld
