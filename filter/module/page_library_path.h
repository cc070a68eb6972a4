#pragma once

#include <string>

// The property page library beside this filter module.
std::wstring PropertyPageLibraryPath();
