/*
 * Runs simhost.exe from the test's folder, either to the end or left running, and turns its
 * standard output into a HostRun. Parse reads the output line by line, drops a trailing carriage
 * return, and files each line holding '=' under the text before its first '=', so "width=640"
 * gives report["width"] = "640".
 */
#include "host_process.h"

#include <windows.h>

#include <sstream>

#include "stand_in_install.h"
#include "test_process.h"

namespace simworld {

namespace {

HostRun Parse(const std::string& output, int exitCode) {
  HostRun run;
  run.output = output;
  run.exitCode = exitCode;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    // A repeated key keeps its last value; lines without '=' appear only in output.
    if (eq != std::string::npos) run.report[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return run;
}

}  // namespace

HostRun RunHost(const std::wstring& arguments, unsigned timeoutMs) {
  DWORD code = STILL_ACTIVE;
  std::string output =
      RunProgramAt(ExeFolder() + L"simhost.exe", arguments, &code, timeoutMs, false);
  // The code is still STILL_ACTIVE when the host did not end within timeoutMs, so exitCode stays
  // -1 and the report stays empty.
  if (code == STILL_ACTIVE) {
    HostRun run;
    run.output = output;
    return run;
  }
  return Parse(output, static_cast<int>(code));
}

std::unique_ptr<RunningProgram> StartHost(const std::wstring& arguments) {
  return std::make_unique<RunningProgram>(ExeFolder() + L"simhost.exe", arguments, false);
}

HostRun HostResult(RunningProgram* host) {
  if (!host->Wait(0) || host->ExitCode() == STILL_ACTIVE) {
    HostRun run;
    run.output = host->Output();
    return run;
  }
  return Parse(host->Output(), static_cast<int>(host->ExitCode()));
}

}  // namespace simworld
