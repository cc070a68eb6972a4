// Records the simulated camera into an AVI file the way the utility library's capture builds its
// graph, through whatever capture graph builder the prefix has: the preview stream into a Null
// Renderer first, then SetOutputFileName and the capture stream into the multiplexer; then the
// capture stream held back while the graph runs and released (or, where the capture pin has no
// stream control, the graph paused and then run), stop. Prints "key=value" lines as it goes (so a
// run that hangs shows its last step); exit code 0 when the graph ran.
//   capture_chain_probe <device> <out.avi> <W> <H> <FOURCC> <seconds>
#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "devices.h"
#include "formats.h"
#include "options.h"

using qel::dshow::ComPtr;

namespace {

// {C1F400A4-3F08-11D3-9F0B-006008039E37}: the Null Renderer, which qedit.h does not declare.
constexpr CLSID kClsidNullRenderer = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

void Line(const char* key, HRESULT hr) {
  printf("%s=0x%08lx\n", key, static_cast<unsigned long>(hr));
  fflush(stdout);
}

int Fail(const char* step, HRESULT hr) {
  printf("result=fail\nstep=%s\nhr=0x%08lx\n", step, static_cast<unsigned long>(hr));
  fflush(stdout);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 7) return 2;
  const std::wstring device = argv[1], file = argv[2];
  simhost::FormatChoice choice;
  choice.given = true;
  choice.width = _wtoi(argv[3]);
  choice.height = _wtoi(argv[4]);
  choice.fourcc = argv[5];
  const int seconds = _wtoi(argv[6]);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int rc = 0;
  {
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICaptureGraphBuilder2, builder.PutVoid());
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            graph.PutVoid());
    if (SUCCEEDED(hr)) hr = builder->SetFiltergraph(graph.Get());
    if (FAILED(hr)) return Fail("graph", hr);
    simhost::VideoDevice info;
    ComPtr<IBaseFilter> source;
    hr = simhost::OpenVideoDevice(device, &info, &source);
    if (FAILED(hr)) return Fail("device", hr);
    hr = graph->AddFilter(source.Get(), L"Capture Filter");
    ComPtr<IAMStreamConfig> config;
    if (SUCCEEDED(hr)) hr = simhost::FindCaptureConfig(builder.Get(), source.Get(), &config);
    std::vector<simhost::StreamFormat> formats;
    if (SUCCEEDED(hr)) hr = simhost::ListFormats(config.Get(), &formats);
    if (FAILED(hr)) return Fail("formats", hr);
    const int index = simhost::ChooseFormat(formats, choice);
    std::wstring error;
    if (index < 0) return Fail("format", E_INVALIDARG);
    hr = simhost::ApplyFormat(config.Get(), index, 0, &error);
    if (FAILED(hr)) return Fail("setformat", hr);

    ComPtr<IBaseFilter> preview;
    hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          preview.PutVoid());
    if (SUCCEEDED(hr)) hr = graph->AddFilter(preview.Get(), L"IMAGERENDERER");
    if (SUCCEEDED(hr))
      hr = builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source.Get(), nullptr,
                                 preview.Get());
    if (FAILED(hr)) return Fail("preview", hr);

    ComPtr<IBaseFilter> mux;
    ComPtr<IFileSinkFilter> sink;
    hr = builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), mux.Put(), sink.Put());
    if (FAILED(hr)) return Fail("SetOutputFileName", hr);
    LPOLESTR current = nullptr;
    if (sink && SUCCEEDED(sink->GetCurFile(&current, nullptr)) && current) {
      printf("sink_file=%ls\n", current);
      fflush(stdout);
      CoTaskMemFree(current);
    }
    hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(), nullptr,
                               mux.Get());
    if (FAILED(hr)) return Fail("capture", hr);
    REFERENCE_TIME never = MAXLONGLONG;
    hr = builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &never, nullptr, 0, 0);
    Line("control_stream", hr);
    const bool heldBack = SUCCEEDED(hr);

    ComPtr<IMediaControl> control;
    hr = graph.As(&control);
    if (SUCCEEDED(hr)) hr = heldBack ? control->Run() : control->Pause();
    Line(heldBack ? "run" : "pause", hr);
    if (FAILED(hr)) return Fail("start", hr);
    if (heldBack) {
      hr = builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &never, 0, 0);
      Line("release", hr);
    } else {
      hr = control->Run();
      Line("run", hr);
    }
    if (FAILED(hr)) return Fail("release", hr);
    Sleep(static_cast<DWORD>(seconds) * 1000 + 200);  // Wine's graph streams ~200 ms after Run
    Line("streamed", S_OK);
    hr = control->Stop();
    Line("stop", hr);
    printf("result=ok\n");
    fflush(stdout);
  }
  CoUninitialize();
  return rc;
}
