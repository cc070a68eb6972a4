/*
 * Splits a command line by the shell's rules into owned strings, and frees the shell's array
 * before returning them.
 */
#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

std::vector<std::wstring> SplitCommandLine(const wchar_t* commandLine) {
  std::vector<std::wstring> arguments;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(commandLine, &count);
  if (!list) return arguments;
  for (int i = 0; i < count; ++i) arguments.emplace_back(list[i]);
  LocalFree(list);
  return arguments;
}
