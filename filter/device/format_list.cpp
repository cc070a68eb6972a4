/*
 * Builds the pins' format lists from the physical camera's capabilities and turns list entries
 * back into media types. MakeFormatRecord turns each capability into a FormatRecord, and
 * FilterForHost or FilterForVga then puts the two placeholder records in front of the kept ones;
 * StillFormatsFrom derives the still list from a capture list. The lookups, NormaliseToRecord and
 * StreamCapsFromList all index those lists, and each either rejects an index below
 * kPlaceholderRecords or shifts it past the placeholders.
 */
#include "format_list.h"

#include <cstring>
#include <cwchar>

namespace tandro {

using qel::dshow::MakeFourcc;

namespace {

// The FOURCC subtype of I420, which uuids.h does not name.
constexpr GUID kSubtypeI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Subtypes other than the four below keep an empty name and code -1.
void NameAndCode(const GUID& subtype, FormatRecord* r) {
  const wchar_t* name = L"";
  int32_t code = -1;
  if (subtype == MEDIASUBTYPE_YUY2) {
    name = L"YUY2";
    code = kFormatYuy2;
  } else if (subtype == MEDIASUBTYPE_MJPG) {
    name = L"MJPG";
    code = kFormatMjpg;
  } else if (subtype == MEDIASUBTYPE_RGB24) {
    name = L"RGB24";
    code = kFormatRgb24;
  } else if (subtype == MEDIASUBTYPE_IYUV || subtype == kSubtypeI420) {
    name = L"I420";
    code = kFormatI420;
  }
  // wcsncpy copies at most seven characters and zero-pads the rest; the eighth slot is set below
  // because a seven-character source would leave no terminator. The longest name here, RGB24, has
  // five.
  wcsncpy(r->name, name, 7);
  r->name[7] = 0;
  r->code = code;
}

}  // namespace

bool HasVideoInfo(const AM_MEDIA_TYPE& mt) {
  // The size check keeps every later cast to VIDEOINFOHEADER within the format block.
  return mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER);
}

bool MakeFormatRecord(const AM_MEDIA_TYPE& mt, const VIDEO_STREAM_CONFIG_CAPS& caps, FormatRecord* out) {
  if (!HasVideoInfo(mt)) return false;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  FormatRecord r{};
  r.caps = caps;
  r.subtype = mt.subtype;
  NameAndCode(mt.subtype, &r);
  r.width = vih->bmiHeader.biWidth;
  // Height keeps its sign, so a top-down type with a negative height passes the non-restricted
  // rule of FilterForHost, which only asks for a non-zero height.
  r.height = vih->bmiHeader.biHeight;
  r.compression = static_cast<int32_t>(vih->bmiHeader.biCompression);
  r.bitCount = vih->bmiHeader.biBitCount;
  r.interval = vih->AvgTimePerFrame;
  *out = r;
  return true;
}

// Example: YUY2 640x480, MJPG 1280x720 and YUY2 800x600 give, in a restricted host, the
// placeholders and YUY2 640x480 only; in any other host all three follow the placeholders. The
// restricted rule ignores height, the other ignores subtype.
std::vector<FormatRecord> FilterForHost(const std::vector<FormatRecord>& records, bool restrictedHost) {
  std::vector<FormatRecord> out(kPlaceholderRecords, PlaceholderRecord());
  for (const FormatRecord& r : records) {
    bool pass = restrictedHost ? (r.subtype == MEDIASUBTYPE_YUY2 && r.width > 0 && r.width <= 640)
                               : (r.width > 159 && r.height != 0);
    if (pass) out.push_back(r);
  }
  return out;
}

std::vector<FormatRecord> FilterForVga(const std::vector<FormatRecord>& records) {
  std::vector<FormatRecord> out(kPlaceholderRecords, PlaceholderRecord());
  for (const FormatRecord& r : records)
    if (r.subtype == MEDIASUBTYPE_YUY2 && r.width > 0 && r.width <= 640) out.push_back(r);
  return out;
}

std::vector<FormatRecord> StillFormatsFrom(const std::vector<FormatRecord>& captureFormats) {
  std::vector<FormatRecord> out;
  if (captureFormats.empty()) return out;
  // Also bounded by the list size, so a list shorter than two records is copied without reading
  // past its end.
  for (size_t i = 0; i < captureFormats.size() && i < static_cast<size_t>(kPlaceholderRecords); ++i)
    out.push_back(captureFormats[i]);
  for (size_t i = kPlaceholderRecords; i < captureFormats.size(); ++i)
    if (captureFormats[i].subtype == MEDIASUBTYPE_MJPG) out.push_back(captureFormats[i]);
  return out;
}

// Placeholders have zero size and compression, so a 0x0 query with compression 0 finds index 0;
// NormaliseToRecord rejects that index.
int FindRecord(const std::vector<FormatRecord>& list, LONG width, LONG height, DWORD compression) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].width == width && list[i].height == height &&
        static_cast<DWORD>(list[i].compression) == compression)
      return static_cast<int>(i);
  return -1;
}

// Compression is ignored, so when YUY2 and MJPG share a size the earlier record wins.
int FindRecordBySize(const std::vector<FormatRecord>& list, LONG width, LONG height) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].width == width && list[i].height == height) return static_cast<int>(i);
  return -1;
}

HRESULT BuildRecordType(const FormatRecord& record, qel::dshow::MediaType* out) {
  return qel::dshow::BuildVideoInfoType(out, record.width, record.height,
                                        static_cast<WORD>(record.bitCount),
                                        static_cast<DWORD>(record.compression), record.interval);
}

DWORD RecordImageSize(const FormatRecord& record) {
  BITMAPINFOHEADER b = {};
  b.biWidth = record.width;
  b.biHeight = record.height;
  b.biBitCount = static_cast<WORD>(record.bitCount);
  b.biCompression = static_cast<DWORD>(record.compression);
  return qel::dshow::DibImageSize(b);
}

int NormaliseToRecord(const std::vector<FormatRecord>& list, qel::dshow::MediaType* mt) {
  if (!mt->Valid() || !HasVideoInfo(*mt->Get())) return -1;
  auto& b = reinterpret_cast<VIDEOINFOHEADER*>(mt->Get()->pbFormat)->bmiHeader;
  int index = FindRecord(list, b.biWidth, b.biHeight, b.biCompression);
  // Catches both -1 and the placeholder indexes 0 and 1.
  if (index < kPlaceholderRecords) return -1;
  const FormatRecord& r = list[static_cast<size_t>(index)];
  // Checked before anything is written, so a mismatch leaves the type as it was.
  if (mt->Get()->subtype != r.subtype) return kSubtypeMismatch;
  b.biBitCount = static_cast<WORD>(r.bitCount);
  b.biSizeImage = RecordImageSize(r);
  mt->Get()->lSampleSize = b.biSizeImage;
  return index;
}

HRESULT NormaliseFailure(int result) {
  return result == kSubtypeMismatch ? VFW_E_INVALIDMEDIATYPE : E_INVALIDARG;
}

HRESULT StreamCapsFromList(const std::vector<FormatRecord>& list, const AM_MEDIA_TYPE& current,
                           int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (!type || !caps) return E_POINTER;
  *type = nullptr;
  if (index < 0) return E_INVALIDARG;
  // Index 0 maps to 2 and 1 to 3, so indexes 0 and 2 both return the first real record.
  if (index < kPlaceholderRecords) index += kPlaceholderRecords;
  if (index >= static_cast<int>(list.size())) return S_FALSE;
  if (!HasVideoInfo(current)) return S_FALSE;
  const FormatRecord& r = list[static_cast<size_t>(index)];

  AM_MEDIA_TYPE* mt = qel::dshow::CreateMediaType(&current);
  if (!mt) return E_OUTOFMEMORY;
  // The copy's format block becomes a plain VIDEOINFOHEADER of the record.
  if (mt->cbFormat != sizeof(VIDEOINFOHEADER)) {
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!block) {
      qel::dshow::DeleteMediaType(mt);
      return E_OUTOFMEMORY;
    }
    std::memcpy(block, mt->pbFormat, sizeof(VIDEOINFOHEADER));
    CoTaskMemFree(mt->pbFormat);
    mt->pbFormat = block;
    mt->cbFormat = sizeof(VIDEOINFOHEADER);
  }
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  SetRectEmpty(&vih->rcSource);
  SetRectEmpty(&vih->rcTarget);
  BITMAPINFOHEADER& b = vih->bmiHeader;
  b.biSize = sizeof(BITMAPINFOHEADER);
  b.biCompression = static_cast<DWORD>(r.compression);
  b.biBitCount = static_cast<WORD>(r.bitCount);
  b.biWidth = r.width;
  b.biHeight = r.height;
  b.biPlanes = 1;
  b.biClrImportant = 0;
  // Computed last, after width, height, bit count and compression are set, since the size derives
  // from all four.
  b.biSizeImage = qel::dshow::DibImageSize(b);
  mt->majortype = MEDIATYPE_Video;
  mt->subtype = r.subtype;
  mt->bFixedSizeSamples = FALSE;
  mt->bTemporalCompression = FALSE;
  mt->lSampleSize = b.biSizeImage;
  mt->formattype = FORMAT_VideoInfo;
  *type = mt;

  VIDEO_STREAM_CONFIG_CAPS c = r.caps;
  c.guid = FORMAT_VideoInfo;
  c.VideoStandard = 0;
  // The caller's caps buffer must hold a whole VIDEO_STREAM_CONFIG_CAPS.
  std::memcpy(caps, &c, sizeof(c));
  return S_OK;
}

}  // namespace tandro
