// Where the stand-in is registered: the System Device Enumerator's InprocServer32 key. Installing
// points its default value at this DLL and keeps Wine's value beside it; removing puts it back.
#pragma once

#include <string>

namespace qel::simdevenum {

inline constexpr wchar_t kDevEnumServerKey[] =
    L"CLSID\\{62BE5D10-60EB-11d0-BD3B-00A0C911CE86}\\InprocServer32";  // under HKEY_CLASSES_ROOT
// The default value that was there before we took the key over.
inline constexpr wchar_t kOriginalServerValue[] = L"QelSimDevEnumOriginal";

// The remembered original server path, or empty when none is remembered.
std::wstring RememberedOriginalServer();

}  // namespace qel::simdevenum
