// A simulated program that holds modules loaded (sim/moduleholder) until it is told to end.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "live_window.h"
#include "unique_handle.h"

// Copies of simheld.dll under the given file names (such as "tandro.ax") in a folder of their own.
class HeldModules {
 public:
  HeldModules(const std::wstring& folder, const std::vector<std::wstring>& names);
  bool Placed() const { return m_placed; }
  // The full path of the copy with that name.
  std::wstring Path(const std::wstring& name) const { return m_folder + name; }

 private:
  std::wstring m_folder;
  bool m_placed = true;
};

// One running holder: simmoduleholder.exe copied under an executable name of the test's choice
// into the folder, holding the module paths. Ends when Release is called or at scope exit.
class ModuleHolder {
 public:
  ModuleHolder(const std::wstring& folder, const std::wstring& exeName,
               const std::vector<std::wstring>& modulePaths);
  ~ModuleHolder();
  ModuleHolder(const ModuleHolder&) = delete;
  ModuleHolder& operator=(const ModuleHolder&) = delete;

  // True once every module is loaded in the running holder.
  bool Holding() const { return m_holding; }
  DWORD ProcessId() const { return m_program.processId; }
  // Ends the holder; true when it has exited.
  bool Release();

 private:
  UniqueHandle m_quit;
  UniqueHandle m_loaded;
  StartedProgram m_program;
  bool m_holding = false;
};
