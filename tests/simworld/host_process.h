// Runs simhost.exe (beside the test) and collects its report lines.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "test_process.h"

namespace simworld {

struct HostRun {
  int exitCode = -1;
  std::map<std::string, std::string> report;  // key=value lines of standard output
  std::string output;
  bool Has(const std::string& key) const { return report.count(key) != 0; }
  std::string Get(const std::string& key) const {
    auto it = report.find(key);
    return it == report.end() ? std::string() : it->second;
  }
  long long Number(const std::string& key) const { return std::stoll("0" + Get(key)); }
};

HostRun RunHost(const std::wstring& arguments, unsigned timeoutMs = 60000);

// simhost.exe started with its standard output collected, for a test that works beside it.
std::unique_ptr<RunningProgram> StartHost(const std::wstring& arguments);
// The report of a host that ended (Wait returned true); exitCode -1 when it did not end.
HostRun HostResult(RunningProgram* host);

}  // namespace simworld
