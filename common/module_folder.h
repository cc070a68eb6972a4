// The folder of the module (DLL or program) that this code is linked into.
#pragma once

#include <windows.h>

#include <string>

// The module holding this function's caller, found from its own address, so a DLL never takes
// the host program's folder for its own.
HMODULE OwnModuleHandle();

// The full path of the module, and its folder with the trailing backslash.
std::wstring ModulePath(HMODULE module);
std::wstring ModuleFolder(HMODULE module);
