/*
 * Parses the batch runner's command line: the whole line is lower-cased and split into arguments,
 * and the second argument picks the action. The sensor number is parsed digit by digit with
 * saturating arithmetic, so a long digit string cannot overflow.
 */
#include "kestrun_options.h"

#include <algorithm>
#include <cwctype>
#include <limits>

#include "case_conversion.h"
#include "command_line.h"

int ParseSensorNumber(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // The magnitude is capped at INT_MAX + 1, which keeps value * 10 inside long long and lets
  // "-2147483648" give INT_MIN; "99999999999" stops at 2147483648 and then ends as 2147483647.
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    value = std::min(value * 10 + (text[i] - L'0'), kLimit);
  if (negative) value = -value;
  return static_cast<int>(std::min<long long>(value, std::numeric_limits<int>::max()));
}

KestrunCommand ParseKestrunCommand(const wchar_t* commandLine) {
  std::wstring lowered = commandLine ? commandLine : L"";
  ToLowerCase(lowered);
  const std::vector<std::wstring> arguments = SplitCommandLine(lowered.c_str());

  KestrunCommand command;
  // arguments[0] is the program path; without a second argument the action stays None.
  if (arguments.size() < 2) return command;
  const std::wstring& option = arguments[1];
  if (option == L"-sensor") {
    // A missing number is not taken for sensor 0: that would write the VGA batch by accident.
    if (arguments.size() < 3) {
      command.action = KestrunAction::SensorWithoutNumber;
      return command;
    }
    command.action = KestrunAction::SensorBatch;
    command.sensorNumber = ParseSensorNumber(arguments[2]);
  } else if (option == L"-delbin") {
    command.action = KestrunAction::DeleteSetupFiles;
  } else if (option == L"-check_ax_loaded") {
    // Every argument after the option is a module name, already lower-cased along with the rest of
    // the line.
    command.moduleNames.assign(arguments.begin() + 2, arguments.end());
    if (!command.moduleNames.empty()) command.action = KestrunAction::WaitForModules;
  }
  return command;
}
