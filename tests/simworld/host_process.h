// Runs simhost.exe (beside the test) and collects its report lines.
#pragma once

#include <map>
#include <string>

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

}  // namespace simworld
