// The property pages' dialog templates and title strings in the filter module, and the title
// lookup (the resource loader picks the language).
#pragma once

#include <windows.h>

#include <string>

#include "resource_ids.h"

namespace tandro {

std::wstring PageTitle(UINT id, const wchar_t* fallback);

}  // namespace tandro
