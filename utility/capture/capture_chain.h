// The file chains of a capture, from the capture pin of a built preview graph into the file
// writer that the capture graph builder sets up, and the ASF profile adjustment.
//
// Results: the video part's HRESULT (a chain whose video stream did not reach the file is a
// failure, so that no capture reports success with nothing recording); a failed audio part leaves
// a video-only chain and a trace line. All run on the calling program's thread.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "asf_interfaces.h"

namespace qel::utility {

// What a chain is built from: the graph and its builder, the device's filters (audio null when
// the audio list is empty) and the with-audio flag.
struct CaptureChainSources {
  IGraphBuilder* graph = nullptr;
  ICaptureGraphBuilder2* builder = nullptr;
  IBaseFilter* video = nullptr;
  IBaseFilter* audio = nullptr;
  bool withAudio = false;
  bool WithSound() const { return audio && withAudio; }
};

// AVI: the multiplexer and file writer for `file`, the capture stream into the multiplexer, and
// the audio stream when asked for (the multiplexer then keeps an index for older readers, and
// the audio stream becomes the master stream once it is connected).
HRESULT BuildAviCaptureChain(const CaptureChainSources& s, const std::wstring& file);

// ASF: the Windows Media writer for `file`, its profile adjusted to the preview format with a bit
// rate of width x height x 3, index mode on, then the capture stream and the audio stream.
HRESULT BuildAsfCaptureChain(const CaptureChainSources& s, const std::wstring& file, int width,
                             int height, const AM_MEDIA_TYPE* previewType);

// The profile's video stream, found by its type (without sound every audio stream is removed
// first, each by its number), gets the bit rate and the preview format's size, image size and
// sample settings; E_FAIL when the preview type has no video format block, a failure when the
// profile has no video stream. The result is ReconfigStream's.
HRESULT AdjustAsfProfile(IWMProfile* profile, DWORD bitrate, bool withSound,
                         const AM_MEDIA_TYPE* previewType);

}  // namespace qel::utility
