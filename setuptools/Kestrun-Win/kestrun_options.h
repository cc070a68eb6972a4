// The batch runner's command line: one option and its arguments.
#pragma once

#include <string>
#include <vector>

// SensorWithoutNumber: "-sensor" given without its number, a failure of the command line.
enum class KestrunAction {
  None,
  SensorBatch,
  SensorWithoutNumber,
  DeleteSetupFiles,
  WaitForModules
};

struct KestrunCommand {
  KestrunAction action = KestrunAction::None;
  int sensorNumber = 0;
  // Lower-cased, in command-line order.
  std::vector<std::wstring> moduleNames;
};

// The whole command line is lower-cased before it is split, so options and module names match in
// any case. "-sensor" needs its number argument (without it the action is SensorWithoutNumber)
// and "-check_ax_loaded" at least one module name; without one, and for any other first argument,
// the action is None.
KestrunCommand ParseKestrunCommand(const wchar_t* commandLine);

// Leading blanks, an optional sign, then decimal digits up to the first other character; text
// without digits gives 0, values beyond 32 bits are clamped.
int ParseSensorNumber(const std::wstring& text);
