/*
 * Sets the capture file name, lets the namer choose the file, makes the capture graph builder on
 * first use and asks it to allocate the file's space; only a full success records the file with
 * the namer as preallocated.
 */
#include "allocate_capture_file.h"

#include <uuids.h>

#include "trace_log.h"

namespace qel::utility {

ULONGLONG CaptureFileBytes(int megabytes) {
  // Example: 4096 gives 4,294,967,296; -1 gives 0.
  return megabytes < 0 ? 0 : static_cast<ULONGLONG>(megabytes) * 1048576ULL;
}

HRESULT AllocateCaptureFile(qel::dshow::ComPtr<ICaptureGraphBuilder2>* builder,
                            std::wstring* captureFileName, CaptureFileNamer* namer,
                            const std::wstring& path, int megabytes, std::wstring* allocated) {
  *captureFileName = path;
  const std::wstring file = namer->SetNameFile(path);
  HRESULT hr = S_OK;
  if (!*builder)
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr,
                          CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                          __uuidof(ICaptureGraphBuilder2), builder->PutVoid());
  // The builder is made even for a negative size, and is kept for later calls.
  if (SUCCEEDED(hr))
    hr = megabytes < 0 ? E_INVALIDARG
                       : (*builder)->AllocCapFile(file.c_str(), CaptureFileBytes(megabytes));
  if (hr != S_OK) {
    TraceLog(L"AllocCapFile(%d MB) failed, hr=0x%x", megabytes, static_cast<unsigned>(hr));
    MessageBoxW(nullptr, L"ERROR", L"Failed to allocate capture file space", MB_OK);
    // A success code other than S_OK still counts as a failure and becomes E_FAIL.
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The file made here is the next capture's to write; any later one takes a number of its own.
  namer->MarkPreallocated(file);
  if (allocated) *allocated = file;
  return S_OK;
}

}  // namespace qel::utility
