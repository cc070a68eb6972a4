// What the launcher's command line asks for, and the installer parameters that follow from it.
#pragma once

#include <string>
#include <vector>

struct SetupOptions {
  int silent = 0;            // "-s" or "/s" in an argument
  bool uninstall = false;    // "-x" or "/x" in an argument; later arguments are not examined
  std::wstring logArgument;  // from "-f2" to the argument's end, lower-cased; empty when none
};

// Examines the arguments after the launcher's own name (arguments[0] is never examined, so the
// launcher's folder cannot select an option). Each is lower-cased and searched for the options.
SetupOptions ScanSetupArguments(const std::vector<std::wstring>& arguments);

struct InstallerCall {
  std::wstring parameters;
  bool shown;
};

// The installer's parameters and show state; tempFolder ends with a backslash. The log path is
// quoted, as a folder with blanks would otherwise split it.
InstallerCall InstallerCallFor(const SetupOptions& options, const std::wstring& tempFolder);
