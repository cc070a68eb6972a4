// Waiting for a trace line of the broker's code in the debug output.
#pragma once

#include <windows.h>

#include <string>

#include "debug_output_reader.h"

// True when a line holding part arrives within timeoutMs (from any process when
// pid is 0).
inline bool WaitForTraceLine(DebugOutputReader& reader, const std::string& part,
                             DWORD timeoutMs = 10000, DWORD pid = 0) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (size_t seen = 0;;) {
    const auto lines = reader.WaitForLines(seen + 1, 100);
    for (; seen < lines.size(); ++seen)
      if ((pid == 0 || lines[seen].pid == pid) && lines[seen].text.find(part) != std::string::npos)
        return true;
    if (GetTickCount64() >= deadline) return false;
  }
}
