#include "trace_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

void TraceLog(const wchar_t* format, ...) {
  // A buffer per call keeps concurrent callers apart without a lock.
  wchar_t buffer[kTraceMaxChars + 3];
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(buffer, kTraceMaxChars, format, args);
  va_end(args);
  if (n < 0 || n >= kTraceMaxChars) buffer[kTraceMaxChars] = L'\0';
  size_t length = wcsnlen(buffer, kTraceMaxChars + 1);
  buffer[length] = L'\r';
  buffer[length + 1] = L'\n';
  buffer[length + 2] = L'\0';
  OutputDebugStringW(buffer);
}
