#include "service_install.h"

#include <windows.h>

#include "run_hidden.h"
#include "trace_log.h"

namespace {

constexpr DWORD kBetweenCommandsMs = 500;

// A name XYNTService could neither register nor later remove: nothing is done for it.
bool UsableName(const std::wstring& name, const std::wstring& programPath) {
  if (!name.empty()) return true;
  TraceLog(L"QELServiceWrapper: %ls gives no service name", programPath.c_str());
  return false;
}

// One host command; false, traced, when the host could not be started or ended with an exit code
// other than 0.
bool RunHost(const ServiceHost& host, const std::wstring& parameters) {
  DWORD exitCode = 0;
  if (RunHiddenAndWait(host.Program(), parameters, ElevationVerb(), INFINITE, &exitCode) ==
      RunResult::NotStarted) {
    TraceLog(L"QELServiceWrapper: %ls could not be started", host.Program().c_str());
    return false;
  }
  if (exitCode == 0) return true;
  TraceLog(L"QELServiceWrapper: %ls %ls failed with exit code %lu", host.Program().c_str(),
           parameters.c_str(), exitCode);
  return false;
}

// The profile reader takes one pair of enclosing quotes away, so a quoted value is written inside
// a second pair for the host to read it with its quotes.
std::wstring ProfileValue(const std::wstring& value) {
  if (value.empty() || value.front() != L'"') return value;
  return L"\"" + value + L"\"";
}

}  // namespace

std::wstring ServiceNameOf(const std::wstring& programPath) {
  const size_t slash = programPath.find_last_of(L'\\');
  std::wstring name = slash == std::wstring::npos ? programPath : programPath.substr(slash + 1);
  const size_t keep = name.find_last_not_of(L".ex");
  name.erase(keep == std::wstring::npos ? 0 : keep + 1);
  return name;
}

std::wstring ServiceCommandLine(const std::wstring& programPath) {
  if (programPath.find_first_of(L" \t") == std::wstring::npos) return programPath;
  return L"\"" + programPath + L"\"";
}

bool InstallService(const ServiceHost& host, const std::wstring& programPath) {
  const std::wstring name = ServiceNameOf(programPath);
  if (!UsableName(name, programPath)) return false;
  const std::wstring ini = host.Ini();
  WritePrivateProfileStringW(L"Process0", L"CommandLine",
                             ProfileValue(ServiceCommandLine(programPath)).c_str(), ini.c_str());
  WritePrivateProfileStringW(L"Settings", L"ServiceName", name.c_str(), ini.c_str());
  const bool installed = RunHost(host, L"-i ");
  Sleep(kBetweenCommandsMs);
  const bool started = RunHost(host, L"-r " + name);
  return installed && started;
}

bool UninstallService(const ServiceHost& host, const std::wstring& programPath) {
  const std::wstring name = ServiceNameOf(programPath);
  if (!UsableName(name, programPath)) return false;
  const bool stopped = RunHost(host, L"-k " + name);
  Sleep(kBetweenCommandsMs);
  const bool removed = RunHost(host, L"-u ");
  return stopped && removed;
}
