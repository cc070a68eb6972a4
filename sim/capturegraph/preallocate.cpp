/*
 * Sets a file to an exact length by opening or creating it, moving the file pointer to the
 * requested size and ending the file there. This either truncates or extends it.
 */
#include "preallocate.h"

#include "unique_handle.h"

namespace qel::simcapgraph {

HRESULT PreallocateFile(const std::wstring& file, ULONGLONG bytes) {
  // Sizes above MAXLONGLONG would turn negative in LARGE_INTEGER, so they are refused.
  if (bytes > static_cast<ULONGLONG>(MAXLONGLONG)) return E_INVALIDARG;
  UniqueHandle f(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return HRESULT_FROM_WIN32(GetLastError());
  LARGE_INTEGER size;
  size.QuadPart = static_cast<LONGLONG>(bytes);
  if (!SetFilePointerEx(f.Get(), size, nullptr, FILE_BEGIN) || !SetEndOfFile(f.Get())) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    // If GetLastError reports success, HRESULT_FROM_WIN32 maps it to S_OK, so this falls back to
    // E_FAIL and a failed call never returns S_OK.
    return FAILED(hr) ? hr : E_FAIL;
  }
  return S_OK;
}

}  // namespace qel::simcapgraph
