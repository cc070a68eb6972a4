// AllocCapFile's job: the file made (or kept) at exactly `bytes` bytes, so that a capture into it
// does not grow it. S_OK, or the HRESULT of the failing file call (the disk full among them).
#pragma once

#include <windows.h>

#include <string>

namespace qel::simcapgraph {

HRESULT PreallocateFile(const std::wstring& file, ULONGLONG bytes);

}  // namespace qel::simcapgraph
