// Installing and removing a program as a service through XYNTService in the current folder.
#pragma once

#include <string>

// The part of the program path after its last backslash with every trailing ".", "e" and "x"
// removed (so viewer.exe gives viewer and codex.exe gives cod); install and uninstall derive it
// alike, so a service is removed under the name it was installed with.
std::wstring ServiceNameOf(const std::wstring& programPath);

// The program path as XYNTService starts it: in quotes when it holds a blank, so the host does
// not take the part before the blank for the program.
std::wstring ServiceCommandLine(const std::wstring& programPath);

struct ServiceHost {
  std::wstring folder;  // where XYNTService.exe and XYNTService.ini lie, without trailing backslash
  std::wstring Program() const { return folder + L"\\XYNTService.exe"; }
  std::wstring Ini() const { return folder + L"\\XYNTService.ini"; }
};

// Both return false, writing and running nothing, when the service name would be empty, and false
// when the host could not be started for one of its commands or ended it with an exit code other
// than 0 (the others are still run); each failure is traced.
// Install: writes Process0/CommandLine and Settings/ServiceName, runs "-i ", then "-r <name>".
bool InstallService(const ServiceHost& host, const std::wstring& programPath);
// Uninstall: runs "-k <name>", then "-u "; the INI file is left as it is.
bool UninstallService(const ServiceHost& host, const std::wstring& programPath);
