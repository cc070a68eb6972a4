/*
 * These functions turn IAMStreamConfig capabilities into StreamFormat records and choose one by
 * capability index or by size and FOURCC. The chosen one is then applied, with an optional frame
 * rate. StreamFormat::index holds the capability number, and ApplyFormat passes that number back
 * to GetStreamCaps.
 */
#include "formats.h"

#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cmath>

#include "media_type.h"

using qel::dshow::ComPtr;

namespace simhost {

std::wstring SubtypeName(const GUID& s) {
  if (s == MEDIASUBTYPE_RGB24) return L"RGB24";
  if (s == MEDIASUBTYPE_RGB32) return L"RGB32";
  if (s == MEDIASUBTYPE_RGB565) return L"RGB565";
  if (s == MEDIASUBTYPE_RGB555) return L"RGB555";
  // FOURCC subtypes: Data1 holds the code, the rest is the FOURCC base GUID.
  static const GUID kBase = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  // This compares the 12 bytes of Data2, Data3 and Data4 that follow Data1. For example, a Data1
  // whose bytes from the low end are 'M','J','P','G' is named "MJPG".
  if (memcmp(&s.Data2, &kBase.Data2, sizeof(GUID) - sizeof(s.Data1)) == 0) {
    std::wstring name;
    for (int i = 0; i < 4; ++i) {
      wchar_t c = static_cast<wchar_t>((s.Data1 >> (8 * i)) & 0xff);
      // A non-printable byte ends the name early, so it has fewer than four characters and falls
      // through to the GUID text.
      if (c < 0x20 || c > 0x7e) break;
      name += c;
    }
    if (name.size() == 4) return name;
  }
  // 40 wide characters hold the 38-character braced GUID and its terminator.
  wchar_t text[40] = {};
  StringFromGUID2(s, text, 40);
  return text;
}

HRESULT FindCaptureConfig(ICaptureGraphBuilder2* builder, IBaseFilter* source,
                          ComPtr<IAMStreamConfig>* config) {
  return builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source,
                                IID_IAMStreamConfig,
                                config->PutVoid());
}

HRESULT ListFormats(IAMStreamConfig* config, std::vector<StreamFormat>* out) {
  out->clear();
  int count = 0, size = 0;
  HRESULT hr = config->GetNumberOfCapabilities(&count, &size);
  if (FAILED(hr)) return hr;
  // The caps buffer passed to GetStreamCaps is a VIDEO_STREAM_CONFIG_CAPS, so any other reported
  // size is refused.
  if (size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) return E_UNEXPECTED;
  for (int i = 0; i < count; ++i) {
    VIDEO_STREAM_CONFIG_CAPS caps{};
    MediaTypePtr mt;
    // A failing capability is skipped. Indices in out can therefore have gaps and need not equal
    // vector positions.
    if (FAILED(config->GetStreamCaps(i, mt.Put(), reinterpret_cast<BYTE*>(&caps)))) continue;
    StreamFormat f;
    f.index = i;
    f.subtype = mt->subtype;
    f.subtypeName = SubtypeName(mt->subtype);
    f.sampleSize = static_cast<long>(mt->lSampleSize);
    f.minInterval = caps.MinFrameInterval;
    f.maxInterval = caps.MaxFrameInterval;
    // Without a VIDEOINFOHEADER, the size, bit count and interval stay 0 and videoInfo stays
    // false.
    if (const VIDEOINFOHEADER* vih = VideoInfo(mt.Get())) {
      f.videoInfo = true;
      f.width = vih->bmiHeader.biWidth;
      f.height = vih->bmiHeader.biHeight;
      f.bitCount = vih->bmiHeader.biBitCount;
      f.interval = vih->AvgTimePerFrame;
    }
    out->push_back(f);
  }
  return S_OK;
}

int ChooseFormat(const std::vector<StreamFormat>& formats, const FormatChoice& choice) {
  if (!choice.given) return formats.empty() ? -1 : formats.front().index;
  for (const auto& f : formats) {
    // byIndex matches the capability number, not the position in the vector.
    if (choice.byIndex) {
      if (f.index == choice.index) return f.index;
      continue;
    }
    // A bottom-up RGB format lists a positive height; the size asked for is the picture's.
    if (f.width != choice.width || std::abs(f.height) != choice.height) continue;
    // An empty FOURCC matches any subtype. Otherwise the subtype must match the SubtypeName text,
    // so a subtype named by its GUID has to be asked for by its braced GUID string.
    if (!choice.fourcc.empty() && f.subtypeName != choice.fourcc) continue;
    return f.index;
  }
  return -1;
}

HRESULT ApplyFormat(IAMStreamConfig* config, int index, double fps, std::wstring* error) {
  VIDEO_STREAM_CONFIG_CAPS caps{};
  MediaTypePtr mt;
  HRESULT hr = config->GetStreamCaps(index, mt.Put(), reinterpret_cast<BYTE*>(&caps));
  if (FAILED(hr)) {
    *error = L"GetStreamCaps failed";
    return hr;
  }
  if (fps > 0) {
    VIDEOINFOHEADER* vih = VideoInfo(mt.Get());
    // For example, fps 30 gives 10000000/30 = 333333.33, which rounds to 333333. This must lie
    // within the capability's minimum and maximum interval.
    LONGLONG interval = static_cast<LONGLONG>(std::llround(10000000.0 / fps));
    if (!vih || interval < caps.MinFrameInterval || interval > caps.MaxFrameInterval) {
      *error = L"frame rate outside the format's range";
      return E_INVALIDARG;
    }
    vih->AvgTimePerFrame = interval;
  }
  // When fps is 0 or less, the capability's own type is set unchanged.
  hr = config->SetFormat(mt.Get());
  if (FAILED(hr)) *error = L"SetFormat failed";
  return hr;
}

}  // namespace simhost
