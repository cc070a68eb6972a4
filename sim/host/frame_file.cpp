/*
 * Writes one captured frame to disk, either as the sample's bytes unchanged or as a BMP built from
 * the connected video type. Both savers hand WriteAll a list of byte buffers, which it writes in
 * order to a newly created or truncated file. On a failed or short write it closes and deletes
 * that file and returns false with a message in *error.
 */
#include "frame_file.h"

#include <cwctype>

#include "unique_handle.h"
#include "media_type.h"

namespace simhost {
namespace {

bool WriteAll(const std::wstring& path, const std::vector<const std::vector<BYTE>*>& parts,
              std::wstring* error) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    *error = L"cannot create " + path;
    return false;
  }
  // Empty parts are skipped, so WriteFile is never called with zero bytes.
  for (const auto* p : parts) {
    DWORD written = 0;
    if (!p->empty() && (!WriteFile(file.Get(), p->data(), static_cast<DWORD>(p->size()), &written,
                                   nullptr) ||
                        written != p->size())) {
      *error = L"cannot write " + path;
      // The handle is released before the delete: it was opened with no share mode, so DeleteFileW
      // would fail with a sharing violation while it stays open.
      file.Reset();
      DeleteFileW(path.c_str());  // no half-written frame file is left behind
      return false;
    }
  }
  return true;
}

}  // namespace

bool WantsBmp(const std::wstring& path) {
  // The last four characters are lowered and compared, so "SHOT.BMP" matches, ".bmp" alone
  // matches, and anything shorter cannot.
  if (path.size() < 4) return false;
  std::wstring ext = path.substr(path.size() - 4);
  for (auto& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  return ext == L".bmp";
}

bool SaveRawFrame(const std::wstring& path, const std::vector<BYTE>& frame, std::wstring* error) {
  // An empty frame is refused rather than written as an empty file.
  if (frame.empty()) {
    *error = L"no frame to save";
    return false;
  }
  return WriteAll(path, {&frame}, error);
}

bool SaveBmpFrame(const std::wstring& path, const AM_MEDIA_TYPE& mt,
                  const std::vector<BYTE>& frame, std::wstring* error) {
  const VIDEOINFOHEADER* vih = VideoInfo(&mt);
  if (!vih || vih->bmiHeader.biCompression != BI_RGB ||
      (vih->bmiHeader.biBitCount != 16 && vih->bmiHeader.biBitCount != 24 &&
       vih->bmiHeader.biBitCount != 32)) {
    *error = L"a BMP needs an uncompressed RGB format";
    return false;
  }
  BITMAPINFOHEADER bih = vih->bmiHeader;
  // A negative biHeight marks a top-down image; the row count is its absolute value, while the
  // header copy keeps the sign, so the BMP keeps the same row order.
  const long long width = bih.biWidth, height = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
  // Rows are padded to a multiple of four bytes: 641 pixels at 24 bits give (641*24+31)/32 = 481,
  // times 4 = 1924 bytes per row.
  const long long stride = ((width * bih.biBitCount + 31) / 32) * 4;
  const long long image = stride * height;
  // The image must fit the 32-bit size fields and the frame must hold every row; bytes beyond the
  // image are dropped.
  if (width <= 0 || height <= 0 || image > 0x7fffffff || static_cast<long long>(frame.size()) < image) {
    *error = L"the frame is shorter than its picture";
    return false;
  }
  // Only a plain BITMAPINFOHEADER is written, with no colour table after it, so its size and
  // colour counts are set to match.
  bih.biSize = sizeof(bih);
  bih.biSizeImage = static_cast<DWORD>(image);
  bih.biClrUsed = 0;
  bih.biClrImportant = 0;

  BITMAPFILEHEADER bfh{};
  bfh.bfType = 0x4d42;  // "BM"
  bfh.bfOffBits = sizeof(bfh) + sizeof(bih);
  bfh.bfSize = static_cast<DWORD>(bfh.bfOffBits + image);
  std::vector<BYTE> header(sizeof(bfh) + sizeof(bih));
  memcpy(header.data(), &bfh, sizeof(bfh));
  memcpy(header.data() + sizeof(bfh), &bih, sizeof(bih));
  std::vector<BYTE> pixels(frame.begin(), frame.begin() + image);
  return WriteAll(path, {&header, &pixels}, error);
}

}  // namespace simhost
