#include "host_process.h"

#include <windows.h>

#include <sstream>

#include "stand_in_install.h"
#include "unique_handle.h"

namespace simworld {

HostRun RunHost(const std::wstring& arguments, unsigned timeoutMs) {
  HostRun run;
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) return run;
  UniqueHandle readEnd(r), writeEnd(w);
  SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = w;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring exe = ExeFolder() + L"simhost.exe";
  std::wstring cmd = L"\"" + exe + L"\" " + arguments;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi))
    return run;
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  writeEnd.Reset();
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(r, buf, sizeof(buf), &n, nullptr) && n) run.output.append(buf, n);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 99);
    return run;
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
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
