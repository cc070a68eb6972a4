// The process's command line as the shell splits it.
#pragma once

#include <string>
#include <vector>

// The arguments of the command line, the program's own name first; empty when it cannot be split.
std::vector<std::wstring> SplitCommandLine(const wchar_t* commandLine);
