// Writing one captured frame to a file: the raw sample bytes, or a BMP for RGB formats.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>
#include <vector>

namespace simhost {

// True when the file name ends in ".bmp" (any case).
bool WantsBmp(const std::wstring& path);
bool SaveRawFrame(const std::wstring& path, const std::vector<BYTE>& frame, std::wstring* error);
// The frame as a BMP; the media type must be uncompressed RGB (16, 24 or 32 bits) with the
// frame holding every row.
bool SaveBmpFrame(const std::wstring& path, const AM_MEDIA_TYPE& mt,
                  const std::vector<BYTE>& frame, std::wstring* error);

}  // namespace simhost
