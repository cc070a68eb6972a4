/*
 * Finds folders and records calls for the simulated programs. SimOwnFolder and SimPrefixFolder
 * give the folders where record and settings files live, SimParameterText cuts the program's own
 * name off a raw command line, and SimRecordLine appends one UTF-8 "key=value" line. Each
 * SimRecordLine call opens the file for appending with shared read and write, writes one line and
 * closes it, so other processes may hold the same record open meanwhile.
 */
#include "sim_record.h"

#include <windows.h>

#include <vector>

#include "unique_handle.h"

std::wstring SimOwnFolder() {
  // 32768 wide characters is the longest path Windows accepts, so the name fits without a retry
  // loop.
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::wstring text(path.data(), length);
  // With no backslash, find_last_of gives npos, npos + 1 wraps to 0, and the result is empty.
  return text.substr(0, text.find_last_of(L'\\') + 1);
}

std::wstring SimPrefixFolder() {
  wchar_t buf[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"ProgramData", buf, MAX_PATH);
  // n is 0 when the variable is missing, and n is at least MAX_PATH when it does not fit, because
  // then the call reports the size it needs; both cases use the fixed folder.
  std::wstring folder = (n > 0 && n < MAX_PATH) ? std::wstring(buf) : std::wstring(L"C:\\ProgramData");
  folder += L"\\QelSim";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring SimParameterText(const std::wstring& commandLine) {
  size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    const size_t close = commandLine.find(L'"', 1);
    // For "\"C:\\a b\\x.exe\" /q" the closing quote is at 13, so at becomes 14, and the blank
    // there is skipped. An unclosed quote consumes the whole line, giving an empty result.
    at = close == std::wstring::npos ? commandLine.size() : close + 1;
  } else {
    at = commandLine.find_first_of(L" \t");
    if (at == std::wstring::npos) at = commandLine.size();
  }
  // Only one blank is skipped, so "x.exe  /q" yields " /q".
  if (at < commandLine.size() && (commandLine[at] == L' ' || commandLine[at] == L'\t')) ++at;
  return commandLine.substr(at);
}

void SimRecordLine(const std::wstring& file, const std::wstring& key, const std::wstring& value) {
  const std::wstring line = key + L"=" + value + L"\r\n";
  // The first call gets the byte count and the second fills the string.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  UniqueHandle handle(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return;
  DWORD written = 0;
  WriteFile(handle.Get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}
