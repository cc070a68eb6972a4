// Finding a file in one folder by a part of its name, and whether a path names anything.
#pragma once

#include <string>

// The folder path followed by the name of the first file (not folder) whose name contains the
// name part, compared without regard to ASCII case; empty when none does. Subfolders are not
// searched.
std::wstring FindFileContaining(const std::wstring& folder, const std::wstring& namePart);

// Whether a file or folder of this path exists (its attributes can be read).
bool PathExists(const std::wstring& path);
