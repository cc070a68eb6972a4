/*
 * Builds the recording half of a capture graph: the capture graph builder's SetOutputFileName
 * makes the file's writer (the AVI multiplexer or the WM ASF Writer), RenderStream connects the
 * video filter's capture pin into it, and RenderAudio adds the audio filter and connects it the
 * same way. For ASF the writer's profile is read, adjusted by AdjustAsfProfile and set back before
 * any stream is connected; StreamOfType finds the profile's streams by media type. Only the video
 * part decides the result.
 */
#include "capture_chain.h"

#include <vector>

#include "com_ptr.h"
#include "trace_log.h"

using qel::dshow::ComPtr;

namespace qel::utility {
namespace {

// The audio stream into the file's writer; a failure is traced and leaves the video alone.
HRESULT RenderAudio(const CaptureChainSources& s, IBaseFilter* writer) {
  // The audio filter joins the graph here; when that fails nothing is rendered.
  HRESULT hr = s.graph->AddFilter(s.audio, L"Audio Filter");
  if (SUCCEEDED(hr))
    hr = s.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, s.audio, nullptr, writer);
  if (FAILED(hr))
    TraceLog(L"Capture: the audio stream cannot be recorded, hr=0x%x; video only",
             static_cast<unsigned>(hr));
  // The AVI chain uses the result to choose the master stream; the ASF chain drops it.
  return hr;
}

// The first stream of the profile whose type is `type` (a writer's profile may list its streams in
// any order, and number them as it likes).
HRESULT StreamOfType(IWMProfile* profile, const GUID& type, ComPtr<IWMStreamConfig>* out) {
  DWORD count = 0;
  HRESULT hr = profile->GetStreamCount(&count);
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IWMStreamConfig> stream;
    GUID streamType = GUID_NULL;
    if (FAILED(profile->GetStream(i, stream.Put())) || !stream ||
        FAILED(stream->GetStreamType(&streamType)) || streamType != type)
      continue;
    *out = stream;
    return S_OK;
  }
  // Also what ends AdjustAsfProfile's removal loop once no audio stream is left.
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

}  // namespace

HRESULT BuildAviCaptureChain(const CaptureChainSources& s, const std::wstring& file) {
  ComPtr<IBaseFilter> mux;
  HRESULT hr = s.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), mux.Put(), nullptr);
  // A success that returns no filter is still a failure, E_FAIL.
  if (FAILED(hr) || !mux) {
    TraceLog(L"Capture: SetOutputFileName(AVI) failed, hr=0x%x", static_cast<unsigned>(hr));
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr =
      s.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, s.video, nullptr, mux.Get());
  if (FAILED(hr)) {
    TraceLog(L"Capture: the video stream cannot be recorded, hr=0x%x", static_cast<unsigned>(hr));
    return hr;
  }
  if (s.WithSound()) {
    const HRESULT audio = RenderAudio(s, mux.Get());
    ComPtr<IConfigAviMux> config;
    if (SUCCEEDED(mux.As(&config))) {
      config->SetOutputCompatibilityIndex(TRUE);
      // Index 1 is the multiplexer's second stream, the audio one, since the video stream was
      // connected first.
      if (SUCCEEDED(audio)) config->SetMasterStream(1);
    }
  }
  return S_OK;
}

HRESULT AdjustAsfProfile(IWMProfile* profile, DWORD bitrate, bool withSound,
                         const AM_MEDIA_TYPE* previewType) {
  if (!withSound) {
    // Every audio stream goes, each by its own number.
    for (ComPtr<IWMStreamConfig> audio;
         SUCCEEDED(StreamOfType(profile, MEDIATYPE_Audio, &audio)); audio.Reset()) {
      WORD number = 0;
      if (FAILED(audio->GetStreamNumber(&number)) ||
          FAILED(profile->RemoveStreamByNumber(number)))
        break;
    }
  }
  ComPtr<IWMStreamConfig> stream;
  HRESULT hr = StreamOfType(profile, MEDIATYPE_Video, &stream);
  if (FAILED(hr)) return hr;
  stream->SetBitrate(bitrate);
  ComPtr<IWMVideoMediaProps> props;
  hr = stream->QueryInterface(__uuidof(IWMVideoMediaProps), props.PutVoid());
  if (FAILED(hr)) return hr;
  DWORD bytes = 0;
  // A null type asks only for the size the media type needs.
  hr = props->GetMediaType(nullptr, &bytes);
  if (FAILED(hr)) return hr;
  // At least the struct itself, before the buffer is read as one.
  if (bytes < sizeof(WM_MEDIA_TYPE)) return E_FAIL;
  std::vector<BYTE> buffer(bytes);
  auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
  hr = props->GetMediaType(mt, &bytes);
  if (FAILED(hr)) return hr;
  // Both format blocks must hold a VIDEOINFOHEADER before they are read as one.
  if (!previewType || !previewType->pbFormat || previewType->cbFormat < sizeof(VIDEOINFOHEADER) ||
      !mt->pbFormat || mt->cbFormat < sizeof(VIDEOINFOHEADER))
    return E_FAIL;
  const auto* preview = reinterpret_cast<const VIDEOINFOHEADER*>(previewType->pbFormat);
  auto* header = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  // Example: a 640x480 preview gives a 640x480 format with rcSource and rcTarget {0, 0, 640, 480}.
  const LONG width = preview->bmiHeader.biWidth, height = preview->bmiHeader.biHeight;
  header->bmiHeader.biWidth = width;
  header->bmiHeader.biHeight = height;
  header->bmiHeader.biSizeImage = preview->bmiHeader.biSizeImage;
  mt->bFixedSizeSamples = previewType->bFixedSizeSamples;
  mt->lSampleSize = previewType->lSampleSize;
  header->rcSource = RECT{0, 0, width, height};
  header->rcTarget = RECT{0, 0, width, height};
  header->dwBitRate = bitrate;
  hr = props->SetMediaType(mt);
  if (FAILED(hr)) return hr;
  // This changes the profile only; the writer sees it when BuildAsfCaptureChain passes the profile
  // to ConfigureFilterUsingProfile.
  return profile->ReconfigStream(stream.Get());
}

HRESULT BuildAsfCaptureChain(const CaptureChainSources& s, const std::wstring& file, int width,
                             int height, const AM_MEDIA_TYPE* previewType) {
  ComPtr<IBaseFilter> writer;
  HRESULT hr = s.builder->SetOutputFileName(&MEDIASUBTYPE_Asf, file.c_str(), writer.Put(), nullptr);
  if (FAILED(hr) || !writer) {
    TraceLog(L"Capture: SetOutputFileName(ASF) failed, hr=0x%x", static_cast<unsigned>(hr));
    return FAILED(hr) ? hr : E_FAIL;
  }
  ComPtr<IConfigAsfWriter> config;
  if (SUCCEEDED(writer->QueryInterface(__uuidof(IConfigAsfWriter), config.PutVoid()))) {
    ComPtr<IWMProfile> profile;
    if (SUCCEEDED(config->GetCurrentProfile(profile.Put())) && profile) {
      // Example: 640 x 480 x 3 = 921,600.
      const DWORD bitrate = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 3u;
      const HRESULT adjusted = AdjustAsfProfile(profile.Get(), bitrate, s.WithSound(), previewType);
      if (FAILED(adjusted))
        TraceLog(L"Capture: the ASF profile keeps its format, hr=0x%x",
                 static_cast<unsigned>(adjusted));
      // Applied even after a failed adjustment, with whatever changes were made before the
      // failure.
      config->ConfigureFilterUsingProfile(profile.Get());
    }
    config->SetIndexMode(TRUE);
  }
  hr = s.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, s.video, nullptr,
                               writer.Get());
  if (FAILED(hr)) {
    TraceLog(L"Capture: the video stream cannot be recorded, hr=0x%x", static_cast<unsigned>(hr));
    return hr;
  }
  // An audio failure is traced in RenderAudio and the chain still reports S_OK.
  if (s.WithSound()) RenderAudio(s, writer.Get());
  return S_OK;
}

}  // namespace qel::utility
