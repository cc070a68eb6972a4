// The library's own module handle: its dialogs and strings come from its resources.
#pragma once

#include <windows.h>

namespace qelp {
HINSTANCE ModuleInstance();
}  // namespace qelp
