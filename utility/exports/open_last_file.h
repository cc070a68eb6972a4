// Shows a saved picture the way the shell opens it, unless the program switched pop-ups off.
#pragma once

#include <string>

namespace qel::utility {

// Hands the file to the shell with the verb "open", shown normally; an empty name opens nothing.
// The shell's result is not checked.
void OpenLastFile(const std::wstring& fileName, bool popUpDisabled);

}  // namespace qel::utility
