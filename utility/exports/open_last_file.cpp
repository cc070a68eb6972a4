/*
 * Opens a saved file with the shell's default handler, unless pop-ups are off or no name is given.
 */
#include "open_last_file.h"

#include <windows.h>
#include <shellapi.h>

namespace qel::utility {

void OpenLastFile(const std::wstring& fileName, bool popUpDisabled) {
  if (popUpDisabled || fileName.empty()) return;
  ShellExecuteW(nullptr, L"open", fileName.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace qel::utility
