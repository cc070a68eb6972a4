#include "host_process.h"

#include <windows.h>

#include <sstream>

#include "stand_in_install.h"
#include "test_process.h"

namespace simworld {

HostRun RunHost(const std::wstring& arguments, unsigned timeoutMs) {
  HostRun run;
  DWORD code = STILL_ACTIVE;
  run.output = RunProgramAt(ExeFolder() + L"simhost.exe", arguments, &code, timeoutMs, false);
  if (code == STILL_ACTIVE) return run;
  run.exitCode = static_cast<int>(code);
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos) run.report[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return run;
}

}  // namespace simworld
