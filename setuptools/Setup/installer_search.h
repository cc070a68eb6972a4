// Finding the installer package beside the launcher.
#pragma once

#include <string>

// "<folder>\<name>" of the last file, in the folder's listing order, whose extension is exactly
// ".exe" (any case) and whose name differs from ownName (compared without regard to ASCII case).
// Empty when there is no such file.
std::wstring FindOtherExe(const std::wstring& folder, const std::wstring& ownName);

// The launcher's folder without its trailing backslash, and its file name, both lower-cased.
std::wstring GetOwnFolder();
std::wstring GetOwnFileName();
