// Debug trace: one printf-style line to the debugger output.
#pragma once

inline constexpr int kTraceMaxChars = 2046;

// Formats at most kTraceMaxChars characters (longer text is cut), appends CR LF and sends the line
// with OutputDebugStringW. Safe for concurrent callers: each call sends its own complete line.
void TraceLog(const wchar_t* format, ...);
