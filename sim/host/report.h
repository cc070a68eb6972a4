// Report lines on standard output, one "key=value" per line, for tests and the demo to parse.
#pragma once

#include <windows.h>

#include <string>

namespace simhost {

void Report(const std::wstring& key, const std::wstring& value);
void Report(const std::wstring& key, long long value);
void ReportNumber(const std::wstring& key, double value, int decimals);
// A failure: "error=<message>" on standard output and the message on standard error.
void ReportError(const std::wstring& message);

}  // namespace simhost
