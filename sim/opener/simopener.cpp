// Called by the shell as: simopener.exe "<record file>" "<opened file>".
// Appends one line per call, so a test sees each open once and can tell whether
// the file existed at that moment.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "sim_record.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR *args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return 2;
  int result = 2;
  if (count >= 3) {
    const std::wstring record = args[1];
    const std::wstring opened = args[2];
    const bool exists = GetFileAttributesW(opened.c_str()) != INVALID_FILE_ATTRIBUTES;
    SimRecordLine(record, exists ? L"open" : L"open-missing", opened);
    result = 0;
  }
  LocalFree(args);
  return result;
}
