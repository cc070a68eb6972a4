// simhost.exe: a small capture application on the video input devices (see options.h).
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <vector>

#include "capture.h"
#include "exit_codes.h"
#include "options.h"
#include "report.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  simhost::Options options;
  std::wstring error;
  if (!simhost::ParseOptions(args, &options, &error)) {
    simhost::ReportError(error);
    fputws(simhost::UsageText(), stderr);
    return simhost::kExitUsage;
  }
  // A single-threaded apartment, as capture applications use; the host pumps its messages.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    simhost::ReportError(L"CoInitializeEx failed");
    return simhost::kExitSystem;
  }
  int rc = simhost::kExitOk;
  switch (options.command) {
    case simhost::Command::List: rc = simhost::RunList(); break;
    case simhost::Command::Formats: rc = simhost::RunFormats(options); break;
    case simhost::Command::Capture: rc = simhost::RunCapture(options); break;
  }
  CoUninitialize();
  return rc;
}
