// Stand-in for XYNTService. Each run appends to XYNTService.log beside itself one line per call:
// "command=<parameters>|CommandLine=<Process0 CommandLine>|ServiceName=<Settings ServiceName>", the
// two settings as XYNTService.ini beside it holds them at that moment. It exits with the value of
// SimHost/ExitCode of that file (0 when missing), so a test can have every command fail.
#include <windows.h>

#include <string>
#include <vector>

#include "sim_record.h"

namespace {

std::wstring IniValue(const std::wstring& ini, const wchar_t* section, const wchar_t* key) {
  std::vector<wchar_t> buffer(4096);
  const DWORD length = GetPrivateProfileStringW(section, key, L"<none>", buffer.data(),
                                                static_cast<DWORD>(buffer.size()), ini.c_str());
  return std::wstring(buffer.data(), length);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring folder = SimOwnFolder();
  const std::wstring ini = folder + L"XYNTService.ini";
  SimRecordLine(folder + L"XYNTService.log", L"command",
                SimParameterText(GetCommandLineW()) + L"|CommandLine=" +
                    IniValue(ini, L"Process0", L"CommandLine") + L"|ServiceName=" +
                    IniValue(ini, L"Settings", L"ServiceName"));
  return static_cast<int>(GetPrivateProfileIntW(L"SimHost", L"ExitCode", 0, ini.c_str()));
}
