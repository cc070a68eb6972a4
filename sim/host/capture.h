// The host's three commands; each writes its report and returns the process exit code.
#pragma once

#include "options.h"

namespace simhost {

int RunList();
int RunFormats(const Options& options);
int RunCapture(const Options& options);

}  // namespace simhost
