/*
 * Turns the launcher's arguments into options, and those options into the installer's parameters
 * and show state.
 */
#include "setup_options.h"

#include "case_conversion.h"
#include "trace_log.h"

namespace {

bool Contains(const std::wstring& text, const wchar_t* part) {
  return text.find(part) != std::wstring::npos;
}

// "-f2" followed by the path in quotes; the path is what follows "-f2" in the argument.
std::wstring QuotedLogOption(const std::wstring& path) { return L"-f2\"" + path + L"\""; }

}  // namespace

SetupOptions ScanSetupArguments(const std::vector<std::wstring>& arguments) {
  SetupOptions options;
  for (size_t i = 1; i < arguments.size(); ++i) {
    std::wstring argument = arguments[i];
    ToLowerCase(argument);
    // The options are found anywhere in an argument, so "/S" and "-silent" both set silent.
    if (Contains(argument, L"-s") || Contains(argument, L"/s")) options.silent = 1;
    if (Contains(argument, L"-x") || Contains(argument, L"/x")) {
      options.uninstall = true;
      break;
    }
    if (const size_t at = argument.find(L"-f2"); at != std::wstring::npos)
      options.logArgument = argument.substr(at);
    TraceLog(L"i=%d %ls", static_cast<int>(i), argument.c_str());
  }
  return options;
}

InstallerCall InstallerCallFor(const SetupOptions& options, const std::wstring& tempFolder) {
  if (options.uninstall) return {L"-x ", true};
  // Without silent, the installer runs shown and gets no parameters.
  if (!options.silent) return {L"", true};
  if (options.logArgument.empty())
    return {L"-s " + QuotedLogOption(tempFolder + L"test.log"), false};
  // substr(3) drops "-f2", so "-f2c:\logs\a.log" becomes -s -f2"c:\logs\a.log".
  return {L"-s " + QuotedLogOption(options.logArgument.substr(3)), false};
}
