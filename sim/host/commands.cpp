#include <windows.h>
#include <control.h>
#include <evcode.h>
#include <qedit.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include "com_ptr.h"

#include <functional>
#include <vector>

#include "avi_interleaving.h"
#include "capture.h"
#include "devices.h"
#include "exit_codes.h"
#include "formats.h"
#include "frame_stats.h"
#include "frame_file.h"
#include "media_type.h"
#include "qedit_classes.h"
#include "report.h"
#include "stream_file_sink.h"

using qel::dshow::ComPtr;

namespace simhost {
namespace {

std::wstring Hex(HRESULT hr) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

template <typename T>
HRESULT Create(REFCLSID clsid, ComPtr<T>& out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                          __uuidof(T), out.PutVoid());
}

struct Graph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
};

HRESULT MakeGraph(Graph* g) {
  HRESULT hr = Create(CLSID_FilterGraph, g->graph);
  if (SUCCEEDED(hr)) hr = Create(CLSID_CaptureGraphBuilder2, g->builder);
  if (SUCCEEDED(hr)) hr = g->builder->SetFiltergraph(g->graph.Get());
  return hr;
}

// Opens the device and its capture pin's configuration; reports and returns an exit code.
int OpenSource(const Options& o, Graph* g, ComPtr<IBaseFilter>* source,
               ComPtr<IAMStreamConfig>* config, std::vector<StreamFormat>* formats) {
  HRESULT hr = MakeGraph(g);
  if (FAILED(hr)) {
    ReportError(L"cannot create the filter graph (" + Hex(hr) + L")");
    return kExitSystem;
  }
  VideoDevice device;
  hr = OpenVideoDevice(o.device, &device, source);
  if (FAILED(hr)) {
    ReportError((hr == VFW_E_NOT_FOUND ? L"device not found: " : L"cannot bind device: ") +
                o.device + (hr == VFW_E_NOT_FOUND ? L"" : L" (" + Hex(hr) + L")"));
    return kExitNoDevice;
  }
  Report(L"device", device.friendlyName);
  Report(L"device_path", device.devicePath);
  hr = g->graph->AddFilter(source->Get(), L"Capture Filter");
  if (FAILED(hr)) {
    ReportError(L"cannot add the device to the graph (" + Hex(hr) + L")");
    return kExitConnect;
  }
  hr = FindCaptureConfig(g->builder.Get(), source->Get(), config);
  if (SUCCEEDED(hr)) hr = ListFormats(config->Get(), formats);
  if (FAILED(hr)) {
    ReportError(L"the capture pin has no stream configuration (" + Hex(hr) + L")");
    return kExitNoFormat;
  }
  return kExitOk;
}

void ReportFormat(const std::wstring& prefix, const StreamFormat& f) {
  Report(prefix + L".subtype", f.subtypeName);
  Report(prefix + L".width", f.width);
  Report(prefix + L".height", f.height);
  Report(prefix + L".bitcount", f.bitCount);
  Report(prefix + L".sample_size", f.sampleSize);
  Report(prefix + L".interval", f.interval);
  Report(prefix + L".min_interval", f.minInterval);
  Report(prefix + L".max_interval", f.maxInterval);
}

void ReportMediaType(const AM_MEDIA_TYPE& mt) {
  Report(L"subtype", SubtypeName(mt.subtype));
  Report(L"sample_size", static_cast<long long>(mt.lSampleSize));
  if (const VIDEOINFOHEADER* vih = VideoInfo(&mt)) {
    Report(L"width", vih->bmiHeader.biWidth);
    Report(L"height", vih->bmiHeader.biHeight);
    Report(L"bitcount", vih->bmiHeader.biBitCount);
    Report(L"interval", vih->AvgTimePerFrame);
  }
}

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return double(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
}

// Runs the graph for `seconds`, pumping messages (filters may own windows on this thread) and
// reporting every graph event. Returns false when the graph reported an error. `beforeStop` runs
// once the time is up, while the graph still runs. `cpuSeconds` is the process's user and kernel
// time from Run until the graph has stopped: the streaming threads of the source, and of any graph
// a virtual camera keeps privately, all run in this process.
bool RunFor(IGraphBuilder* graph, double seconds, const std::function<void()>& beforeStop,
            double* elapsed, double* cpuSeconds, std::wstring* error) {
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaControl, control.PutVoid());
  graph->QueryInterface(IID_IMediaEvent, events.PutVoid());
  if (!control || !events) {
    *error = L"the graph has no IMediaControl or IMediaEvent";
    return false;
  }
  HANDLE eventHandle = nullptr;
  events->GetEventHandle(reinterpret_cast<OAEVENT*>(&eventHandle));
  LARGE_INTEGER freq, start, now;
  QueryPerformanceFrequency(&freq);
  const double cpuAtRun = ProcessCpuSeconds();
  HRESULT hr = control->Run();
  QueryPerformanceCounter(&start);
  if (FAILED(hr)) {
    *error = L"Run failed (" + Hex(hr) + L")";
    control->Stop();
    *cpuSeconds = ProcessCpuSeconds() - cpuAtRun;
    return false;
  }
  bool ok = true;
  for (;;) {
    QueryPerformanceCounter(&now);
    double t = double(now.QuadPart - start.QuadPart) / double(freq.QuadPart);
    if (t >= seconds) break;
    DWORD waitMs = static_cast<DWORD>((seconds - t) * 1000) + 1;
    DWORD n = eventHandle ? 1 : 0;
    MsgWaitForMultipleObjects(n, &eventHandle, FALSE, waitMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      Report(L"event", Hex(code) + L" " + std::to_wstring(p1) + L" " + std::to_wstring(p2));
      if (code == EC_ERRORABORT || code == EC_ERRORABORTEX || code == EC_DEVICE_LOST ||
          code == EC_STREAM_ERROR_STOPPED) {
        *error = L"the graph reported event " + Hex(code);
        ok = false;
      }
      events->FreeEventParams(code, p1, p2);
    }
    if (!ok) break;
  }
  QueryPerformanceCounter(&now);
  *elapsed = double(now.QuadPart - start.QuadPart) / double(freq.QuadPart);
  beforeStop();
  control->Stop();
  *cpuSeconds = ProcessCpuSeconds() - cpuAtRun;
  return ok;
}

}  // namespace

int RunList() {
  std::vector<VideoDevice> list;
  HRESULT hr = ListVideoDevices(&list);
  if (FAILED(hr)) {
    ReportError(L"cannot list video input devices (" + Hex(hr) + L")");
    return kExitSystem;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    std::wstring p = L"device" + std::to_wstring(i);
    Report(p + L".name", list[i].friendlyName);
    Report(p + L".path", list[i].devicePath);
    Report(p + L".clsid", list[i].clsid);
    Report(p + L".display_name", list[i].displayName);
  }
  Report(L"devices", static_cast<long long>(list.size()));
  return kExitOk;
}

int RunFormats(const Options& o) {
  Graph g;
  ComPtr<IBaseFilter> source;
  ComPtr<IAMStreamConfig> config;
  std::vector<StreamFormat> formats;
  int rc = OpenSource(o, &g, &source, &config, &formats);
  if (rc != kExitOk) return rc;
  for (const auto& f : formats) ReportFormat(L"format" + std::to_wstring(f.index), f);
  Report(L"formats", static_cast<long long>(formats.size()));
  return kExitOk;
}

int RunCapture(const Options& o) {
  // Outlives the graph, whose grabber holds it. The first frame is kept for --save-frame.
  qel::sim::SampleLog sampleLog(qel::sim::SampleLog::KeepBytes::First, true);
  Graph g;
  ComPtr<IBaseFilter> source;
  ComPtr<IAMStreamConfig> config;
  std::vector<StreamFormat> formats;
  int rc = OpenSource(o, &g, &source, &config, &formats);
  if (rc != kExitOk) return rc;

  int index = ChooseFormat(formats, o.format);
  if (index < 0) {
    ReportError(L"no such format on the capture pin");
    return kExitNoFormat;
  }
  std::wstring error;
  if (FAILED(ApplyFormat(config.Get(), index, o.fps, &error))) {
    ReportError(error);
    return kExitNoFormat;
  }
  Report(L"format_index", index);

  ComPtr<IBaseFilter> grabberFilter, sink, writer;
  ComPtr<IBaseFilter> previewSink;
  StreamFileSink* fileSink = nullptr;  // owned by `writer`
  ComPtr<ISampleGrabber> grabber;
  HRESULT hr = Create(kClsidSampleGrabber, grabberFilter);
  if (SUCCEEDED(hr)) hr = grabberFilter.As(&grabber);
  if (SUCCEEDED(hr)) hr = Create(o.avi.empty() ? kClsidNullRenderer : CLSID_AviDest, sink);
  if (SUCCEEDED(hr) && !o.avi.empty()) {
    fileSink = StreamFileSink::Create(o.avi, &hr);
    if (fileSink) writer = ComPtr<IBaseFilter>::Attach(fileSink);
  }
  if (FAILED(hr)) {
    ReportError(L"cannot create the Sample Grabber, renderer or AVI writer (" + Hex(hr) + L")");
    return kExitSystem;
  }
  grabber->SetBufferSamples(FALSE);
  grabber->SetOneShot(FALSE);
  grabber->SetCallback(&sampleLog, 0);
  g.graph->AddFilter(grabberFilter.Get(), L"Sample Grabber");
  g.graph->AddFilter(sink.Get(), o.avi.empty() ? L"Null Renderer" : L"AVI Mux");
  if (writer) {
    ComPtr<IConfigInterleaving> interleaving;
    if (SUCCEEDED(sink->QueryInterface(kIidConfigInterleaving,
                                       interleaving.PutVoid())))
      interleaving->put_Mode(kInterleaveFull);
    // The mux's output first: connecting it reconnects every connected input pin, and a Wine
    // mux input pin loses its allocator on the way.
    hr = g.graph->AddFilter(writer.Get(), L"AVI File Sink");
    if (SUCCEEDED(hr))
      hr = g.builder->RenderStream(nullptr, nullptr, sink.Get(), nullptr, writer.Get());
    if (FAILED(hr)) {
      ReportError(L"cannot connect the AVI Mux to the file sink (" + Hex(hr) + L")");
      return kExitConnect;
    }
  }

  if (o.avi.empty()) {
    hr = g.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(),
                                 grabberFilter.Get(), sink.Get());
  } else {
    // Wine's Sample Grabber passes its upstream allocator on without announcing it to the pin
    // after it, and Wine's AVI Mux then faults committing an allocator it never got; so the
    // capture stream goes to the mux alone and the frames are counted on the preview stream
    // (the Smart Tee's preview pin for a source without one of its own). The preview goes first:
    // Wine's mux input pin loses its allocator when disconnected, so it must not be connected
    // before the builder moves the capture pin onto a Smart Tee.
    hr = Create(kClsidNullRenderer, previewSink);
    if (SUCCEEDED(hr)) hr = g.graph->AddFilter(previewSink.Get(), L"Null Renderer");
    if (SUCCEEDED(hr))
      hr = g.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source.Get(),
                                   grabberFilter.Get(), previewSink.Get());
    if (SUCCEEDED(hr))
      hr = g.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(), nullptr,
                                   sink.Get());
  }
  if (FAILED(hr)) {
    // A camera in use refuses the connection; the caller tells that from other failures.
    Report(L"connect_hr", Hex(hr));
    ReportError(L"cannot connect the capture pin (" + Hex(hr) + L")");
    return kExitConnect;
  }
  AM_MEDIA_TYPE connected{};
  if (SUCCEEDED(grabber->GetConnectedMediaType(&connected))) {
    ReportMediaType(connected);
    sampleLog.SetFormat(connected);
  }

  // The capture pin itself: with a Smart Tee after it, the builder's search can answer for the
  // wrong object.
  ComPtr<IAMDroppedFrames> dropped;
  if (FAILED(config.As(&dropped)))
    g.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(),
                             IID_IAMDroppedFrames,
                             dropped.PutVoid());

  double elapsed = 0, cpuSeconds = 0;
  long droppedCount = 0, notDropped = 0;
  bool droppedKnown = false;
  auto beforeStop = [&] {
    // Read while running: a pin may clear its counts when it stops.
    droppedKnown = dropped && SUCCEEDED(dropped->GetNumDropped(&droppedCount)) &&
                   SUCCEEDED(dropped->GetNumNotDropped(&notDropped));
    // The graph stops its filters downstream first, and Wine's AVI Mux faults on a frame that
    // reaches it after it has finished its file; so the source stops first.
    if (writer) source->Stop();
  };
  bool ran = RunFor(g.graph.Get(), o.seconds, beforeStop, &elapsed, &cpuSeconds, &error);
  if (fileSink) fileSink->Close();  // the mux finished the file when it stopped
  grabber->SetCallback(nullptr, 0);

  const std::vector<qel::sim::SampleRecord> frames = sampleLog.Frames();
  FrameStats s = Summarize(frames);
  Report(L"frames", s.frames);
  Report(L"frames_stream", o.avi.empty() ? L"capture" : L"preview");
  ReportNumber(L"seconds", elapsed, 3);
  ReportNumber(L"wall_rate", elapsed > 0 ? s.frames / elapsed : 0.0, 3);
  long timed = s.frames - s.untimed;
  double span = double(s.lastStart - s.firstStart) / 1e7;
  ReportNumber(L"rate", timed > 1 && span > 0 ? (timed - 1) / span : 0.0, 3);
  Report(L"first_time", s.firstStart);
  Report(L"last_time", s.lastStart);
  Report(L"untimed", s.untimed);
  Report(L"non_increasing", s.nonIncreasing);
  Report(L"time_monotonic", s.nonIncreasing == 0 && s.untimed == 0 ? 1 : 0);
  Report(L"media_timed", s.mediaTimed);
  Report(L"counter_read", s.counterRead);
  if (s.counterRead > 0) {
    Report(L"counter_first", s.counterFirst);
    Report(L"counter_last", s.counterLast);
  } else {
    Report(L"counter_first", L"n/a");
    Report(L"counter_last", L"n/a");
  }
  Report(L"counter_repeats", s.counterRepeats);
  Report(L"counter_gaps", s.counterGaps);
  ReportNumber(L"cpu_seconds", cpuSeconds, 3);
  ReportNumber(L"cpu_ms_per_frame", s.frames > 0 ? cpuSeconds * 1000.0 / s.frames : 0.0, 3);
  Report(L"bytes", s.bytes);
  Report(L"min_frame_bytes", s.minBytes);
  Report(L"max_frame_bytes", s.maxBytes);
  if (droppedKnown) {
    Report(L"dropped", droppedCount);
    Report(L"not_dropped", notDropped);
  } else {
    Report(L"dropped", L"n/a");
  }
  if (!o.avi.empty()) Report(L"avi", o.avi);

  rc = kExitOk;
  if (!ran) {
    ReportError(error);
    rc = kExitRun;
  } else if (s.frames == 0) {
    ReportError(L"no frames arrived");
    rc = kExitNoFrames;
  } else if (!o.saveFrame.empty()) {
    const std::vector<BYTE>& frame = frames.front().bytes;
    bool bmp = WantsBmp(o.saveFrame);
    bool saved = bmp ? SaveBmpFrame(o.saveFrame, connected, frame, &error)
                     : SaveRawFrame(o.saveFrame, frame, &error);
    if (saved) {
      Report(L"saved_frame", o.saveFrame);
      Report(L"saved_frame_format", bmp ? L"bmp" : L"raw");
      Report(L"saved_frame_bytes", static_cast<long long>(frame.size()));
    } else {
      ReportError(error);
      rc = kExitSave;
    }
  }
  FreeMediaTypeContents(connected);
  Report(L"result", rc == kExitOk ? L"ok" : L"failed");
  return rc;
}

}  // namespace simhost
