// Reports what the version check decides in a process of its own, whose Windows version the test
// chooses through the prefix's per-program setting: exit code 2 * IsVistaOrLater() + (1 when the
// elevation verb is "runas").
#include <windows.h>

#include "run_hidden.h"
#include "windows_version.h"

int wmain() { return 2 * IsVistaOrLater() + (ElevationVerb() == L"runas" ? 1 : 0); }
