// Preallocation of the capture file (QEL_SetCaptureFile): the path becomes the capture file name;
// no file is ever deleted: the first free one of the path and its numbered forms ("clip.avi",
// "clip001.avi", ...) is the one the capture graph builder allocates, megabytes x 1,048,576 bytes,
// computed in 64 bits (4096 MB is 2^32 bytes). A file that an earlier call preallocated and no
// capture has recorded into yet counts as free: a repeated call sizes it again instead of leaving
// it behind. A failed allocation shows the message box "ERROR" / "Failed to allocate capture file
// space" and is reported by its HRESULT; the name stays set. A negative size is refused with
// E_INVALIDARG the same way.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>

#include "capture_file_name.h"
#include "com_ptr.h"

namespace qel::utility {

// Bytes for a size in megabytes; 0 for a negative size.
ULONGLONG CaptureFileBytes(int megabytes);

// `builder` is made (in-process server or handler) when it is null; `captureFileName` takes the
// path; `namer` chooses the file and, on success, keeps it as the one preallocated; `allocated`,
// when given, the file allocated (set on success only). Runs on the calling program's thread,
// which must have initialised COM.
HRESULT AllocateCaptureFile(qel::dshow::ComPtr<ICaptureGraphBuilder2>* builder,
                            std::wstring* captureFileName, CaptureFileNamer* namer,
                            const std::wstring& path, int megabytes,
                            std::wstring* allocated = nullptr);

}  // namespace qel::utility
