/*
 * Runs a line-by-line test script against DirectShow capture devices and their property pages,
 * writing key=value lines to the given stream. RunScript splits each line into words, and
 * Script::Run chooses a command by the first word. The commands build a graph per opened device
 * (open, render, run), host pages in one PageFrame (pages, addpage, show), and drive a page's
 * controls by sending the messages those controls send their dialog. Others open the system
 * property frame under a FrameDismisser that closes it and can inspect each tab. Script keeps the
 * opened devices, the index of the current one and the frame; the first failing command ends the
 * script.
 */
#include "page_script.h"

#include <windows.h>
#include <commctrl.h>
#include <dshow.h>
#include <olectl.h>

#include <qedit.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "devices.h"
#include "frame_dismisser.h"
#include "media_type.h"
#include "page_frame.h"
#include "standin_page.h"
#include "qedit_ids.h"
#include "sample_log.h"
#include "window_png.h"

namespace qel::pageframe {
namespace {

using qel::dshow::ComPtr;
using qel::dshow::QueryAs;

// The longest a dismisser waits for a dialog to appear.
constexpr DWORD kCloserTimeoutMs = 5000;
// Long enough for a frame to lay out its pages before its texts are read.
constexpr DWORD kCloserDelayMs = 500;

// Closes the first dialog that a command opens modally, after noting what it said.
FrameDismisser::Options CloseOne() {
  FrameDismisser::Options options;
  options.delayMs = kCloserDelayMs;
  // Snapshot of the windows already open, so only a window the command opens after this point is
  // closed.
  options.known = ProcessWindows();
  // One dialog, then the dismisser stops.
  options.limit = 1;
  options.timeoutMs = kCloserTimeoutMs;
  return options;
}

std::wstring Hex(HRESULT hr) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text = L"0x";
  for (int shift = 28; shift >= 0; shift -= 4)
    text += kDigits[(static_cast<unsigned long>(hr) >> shift) & 0xF];
  return text;
}

std::wstring Describe(const AM_MEDIA_TYPE& mt) {
  const VIDEOINFOHEADER* vih = qel::dshow::VideoInfo(mt);
  if (!vih) return L"(none)";
  const BITMAPINFOHEADER& b = vih->bmiHeader;
  std::wstring text;
  if (b.biCompression == BI_RGB) {
    text = L"RGB" + std::to_wstring(b.biBitCount);
  } else {
    // A compressed format prints its FOURCC as four characters, lowest byte first.
    for (int i = 0; i < 4; ++i) text += static_cast<wchar_t>((b.biCompression >> (8 * i)) & 0xFF);
  }
  // The absolute height is printed, since a top-down bitmap stores a negative biHeight.
  text += L" " + std::to_wstring(b.biWidth) + L"x" + std::to_wstring(std::labs(b.biHeight));
  // Frames per second, rounded to the nearest: an AvgTimePerFrame of 333333 gives (10000000 +
  // 166666) / 333333 = 30.
  if (vih->AvgTimePerFrame > 0)
    text += L", " + std::to_wstring((10000000LL + vih->AvgTimePerFrame / 2) / vih->AvgTimePerFrame) +
            L" fps";
  return text;
}

// One output line per value: a text's line breaks become blanks.
std::wstring OneLine(std::wstring text) {
  // Keeps each value on its own output line, so a reader can split the output by lines.
  for (wchar_t& c : text)
    if (c == L'\r' || c == L'\n') c = L' ';
  return text;
}

// One "open": a device filter in a graph of its own, as one capture program of the process has it.
struct Device {
  // Declared first, so it outlives the graph whose grabber calls it.
  std::unique_ptr<qel::sim::SampleLog> log, stillLog;
  // The graph and the capture graph builder that builds streams into it.
  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IBaseFilter> source;
  ComPtr<IMediaControl> control;
  // grabber logs into log for the capture pin, stillGrabber into stillLog for the still pin.
  ComPtr<ISampleGrabber> grabber, stillGrabber;
  // The connected type's image size, for frames that carry no size of their own.
  long imageSize = 0;
  // The connected subtype, which Frames uses to decide how a frame is judged good.
  GUID subtype = GUID_NULL;

  // Stops the graph and detaches the logs before the members go, so no grabber calls a log while
  // it is being destroyed.
  ~Device() {
    if (control) control->Stop();
    if (grabber) grabber->SetCallback(nullptr, 0);
    if (stillGrabber) stillGrabber->SetCallback(nullptr, 0);
  }
};

// Holds the state that script commands share: the opened devices, the current one, and at most one
// page frame. Every command returns an empty string on success or a reason on failure.
class Script {
 public:
  explicit Script(std::wostream& out) : out_(out) {}
  ~Script() {
    // The frame goes first, so its Close disconnects the pages from the device objects before the
    // device graphs are taken down.
    frame_.reset();
    devices_.clear();
  }

  // Empty when the command succeeded, else why not.
  std::wstring Run(const std::vector<std::wstring>& words, const std::wstring& rest) {
    // words is never empty here; RunScript skips empty lines.
    const std::wstring& c = words[0];
    if (c == L"open") return Open(rest);
    // "use n" selects an opened device by its index, counted from 0 in the order of open.
    if (c == L"use" && words.size() == 2) {
      if (Number(words[1]) < 0 || static_cast<size_t>(Number(words[1])) >= devices_.size())
        return L"no such device";
      current_ = static_cast<size_t>(Number(words[1]));
      return {};
    }
    if (c == L"render" && words.size() == 2 && words[1] == L"still") return RenderStill();
    if (c == L"render" && words.size() <= 2) {
      if (words.size() == 2 && words[1] != L"grab") return L"unknown render kind";
      return Render(words.size() == 2);
    }
    // A negative count is taken as 0.
    if (c == L"stills" && words.size() == 2)
      return Stills(static_cast<size_t>(std::max(0L, static_cast<long>(Number(words[1])))));
    if (c == L"run") return RunGraph();
    if (c == L"stop") {
      Device* d = Current();
      return Check(d && d->control ? d->control->Stop() : E_UNEXPECTED, L"stop");
    }
    if (c == L"pages" && words.size() == 2) return Pages(words[1]);
    if (c == L"addpage" && words.size() == 3) return AddPage(words[1], words[2]);
    if (c == L"show" && words.size() == 2) {
      // Checked against the page count, so Show is never given an index outside pages_.
      if (!frame_ || Number(words[1]) < 0 || static_cast<size_t>(Number(words[1])) >= frame_->Count())
        return L"no such page";
      return Check(frame_->Show(static_cast<size_t>(Number(words[1]))), L"show");
    }
    if (c == L"slider" && words.size() == 3) return Slider(Number(words[1]), Number(words[2]));
    if (c == L"scroll" && words.size() >= 3)
      return Scroll(Number(words[1]), Number(words[2]), words.size() > 3 ? Number(words[3]) : 0);
    if (c == L"check" && words.size() == 3) return CheckBox(Number(words[1]), Number(words[2]));
    if (c == L"select" && words.size() == 3) return Select(Number(words[1]), Number(words[2]));
    if (c == L"pick" && words.size() >= 3) return Pick(Number(words[1]), ItemText(rest));
    if (c == L"spin" && words.size() == 3) return Spin(Number(words[1]), Number(words[2]));
    if (c == L"click" && words.size() == 2) return Click(Number(words[1]));
    if (c == L"text" && words.size() == 2) return Text(Number(words[1]));
    if (c == L"slider?" && words.size() == 2) return SliderState(Number(words[1]));
    if (c == L"apply") {
      if (!frame_) return L"no pages";
      out_ << L"applied=" << frame_->Apply() << L"\n";
      return {};
    }
    if (c == L"close") {
      if (frame_) frame_->Close();
      frame_.reset();
      return {};
    }
    if (c == L"oleframe" && words.size() == 2) return OleFrame(words[1], nullptr);
    if (c == L"oleframe" && words.size() == 5 && words[2] == L"check") {
      const FrameCheck check = {words[3], words[4]};
      return OleFrame(words[1], &check);
    }
    if (c == L"layout") {
      if (!frame_ || !frame_->PageWindow()) return L"no page shown";
      const std::vector<std::wstring> outside = frame_->ControlsOutsideShownPage();
      if (outside.empty()) out_ << L"layout=ok\n";
      for (const std::wstring& o : outside) out_ << L"outside=" << o << L"\n";
      return {};
    }
    if (c == L"format") return Format();
    if (c == L"current") return CurrentType();
    if (c == L"frames") return Frames();
    // Waits the given milliseconds while still running this thread's messages every 10 ms, so
    // pages keep responding.
    if (c == L"wait" && words.size() == 2) {
      const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(Number(words[1]));
      while (GetTickCount64() < end) {
        PumpMessages();
        Sleep(10);
      }
      return {};
    }
    return L"unknown command";
  }

 private:
  // Base 0, so 0x1F and 31 both work; a word that is not a number reads as 0.
  static long Number(const std::wstring& w) { return std::wcstol(w.c_str(), nullptr, 0); }
  // Example: a failed show with E_FAIL becomes show failed (0x80004005).
  static std::wstring Check(HRESULT hr, const wchar_t* what) {
    return FAILED(hr) ? std::wstring(what) + L" failed (" + Hex(hr) + L")" : std::wstring();
  }

  static std::wstring ItemText(const std::wstring& rest) {
    // The words after the control's id, as they stand.
    const size_t at = rest.find_first_of(L" \t");
    // For "pick 1003 Best Quality" rest is "1003 Best Quality" and the item is "Best Quality",
    // inner blanks kept.
    return at == std::wstring::npos ? std::wstring()
                                    : rest.substr(rest.find_first_not_of(L" \t", at));
  }

  // Null when nothing is open; otherwise current_ indexes devices_, since it is only set to a
  // valid index.
  Device* Current() { return devices_.empty() ? nullptr : devices_[current_].get(); }

  // Each open makes a new filter graph and capture graph builder, adds the named device's filter
  // to that graph, and makes it the current device.
  std::wstring Open(const std::wstring& name) {
    auto d = std::make_unique<Device>();
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, d->graph.PutVoid());
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                            IID_ICaptureGraphBuilder2, d->builder.PutVoid());
    if (SUCCEEDED(hr)) hr = d->builder->SetFiltergraph(d->graph.Get());
    if (FAILED(hr)) return Check(hr, L"graph");
    simhost::VideoDevice device;
    hr = simhost::OpenVideoDevice(name, &device, &d->source);
    if (FAILED(hr)) return Check(hr, L"open");
    hr = d->graph->AddFilter(d->source.Get(), name.c_str());
    if (FAILED(hr)) return Check(hr, L"add");
    // A graph without IMediaControl leaves control null, which run and stop report as
    // E_UNEXPECTED.
    d->control = QueryAs<IMediaControl>(d->graph.Get());
    devices_.push_back(std::move(d));
    current_ = devices_.size() - 1;
    return {};
  }

  // The first video pin in the capture category on the current device's filter; null when nothing
  // is open or none is found.
  ComPtr<IPin> CapturePin() {
    ComPtr<IPin> pin;
    Device* d = Current();
    if (d)
      d->builder->FindPin(d->source.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                          FALSE, 0, pin.Put());
    return pin;
  }

  // A Sample Grabber in the device's graph that logs every sample it passes.
  static HRESULT AddLoggingGrabber(Device* d, const wchar_t* name, ComPtr<IBaseFilter>* filter,
                                   ComPtr<ISampleGrabber>* grabber,
                                   std::unique_ptr<qel::sim::SampleLog>* log) {
    // Each step runs only if the ones before it succeeded, and the first failure is what is
    // returned.
    HRESULT hr = CoCreateInstance(qel::dshow::kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, filter->PutVoid());
    if (SUCCEEDED(hr)) hr = (*filter)->QueryInterface(IID_ISampleGrabber, grabber->PutVoid());
    if (SUCCEEDED(hr)) hr = d->graph->AddFilter(filter->Get(), name);
    if (FAILED(hr)) return hr;
    *log = std::make_unique<qel::sim::SampleLog>();
    (*grabber)->SetBufferSamples(FALSE);
    (*grabber)->SetOneShot(FALSE);
    (*grabber)->SetCallback(log->get(), 0);
    return S_OK;
  }

  // The pin of `category` into a Null Renderer named sinkName; with a grabberName, through a
  // Sample Grabber of that name that logs each frame.
  static HRESULT RenderPin(Device* d, const GUID& category, const wchar_t* sinkName,
                           const wchar_t* grabberName, ComPtr<ISampleGrabber>* grabber,
                           std::unique_ptr<qel::sim::SampleLog>* log) {
    // grabberFilter stays null without a grabberName, so RenderStream connects the pin straight to
    // the Null Renderer.
    ComPtr<IBaseFilter> sink, grabberFilter;
    HRESULT hr = CoCreateInstance(qel::dshow::kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, sink.PutVoid());
    if (SUCCEEDED(hr)) hr = d->graph->AddFilter(sink.Get(), sinkName);
    if (SUCCEEDED(hr) && grabberName)
      hr = AddLoggingGrabber(d, grabberName, &grabberFilter, grabber, log);
    if (SUCCEEDED(hr))
      hr = d->builder->RenderStream(&category, &MEDIATYPE_Video, d->source.Get(),
                                    grabberFilter.Get(), sink.Get());
    return hr;
  }

  // The still pin through a logging Sample Grabber into a Null Renderer of its own.
  std::wstring RenderStill() {
    // The still stream gets its own renderer and grabber, leaving the capture stream's free for
    // render.
    Device* d = Current();
    if (!d) return L"nothing open";
    return Check(RenderPin(d, PIN_CATEGORY_STILL, L"Still Null Renderer", L"Still Grabber",
                           &d->stillGrabber, &d->stillLog),
                 L"render still");
  }

  // How many stills arrived, waiting up to 5 s for at least `expected`.
  std::wstring Stills(size_t expected) {
    Device* d = Current();
    if (!d || !d->stillLog) return L"no still grabber (render still)";
    // Polls up to 100 times at 50 ms, about 5 s, and stops early once expected stills have
    // arrived; a count of 0 does not wait.
    for (int i = 0; i < 100 && d->stillLog->Frames().size() < expected; ++i) Sleep(50);
    out_ << L"stills=" << d->stillLog->Frames().size() << L"\n";
    return {};
  }

  // The capture pin into a Null Renderer; with grab, through a Sample Grabber that logs each frame.
  std::wstring Render(bool grab) {
    // Without grab the grabber arguments stay unused, and d->grabber keeps whatever an earlier
    // render grab set.
    Device* d = Current();
    if (!d) return L"nothing open";
    HRESULT hr = RenderPin(d, PIN_CATEGORY_CAPTURE, L"Null Renderer",
                           grab ? L"Sample Grabber" : nullptr, &d->grabber, &d->log);
    // The connected type is read from the grabber so that Frames can judge each logged frame
    // against it.
    if (SUCCEEDED(hr) && d->grabber) {
      AM_MEDIA_TYPE connected = {};
      hr = d->grabber->GetConnectedMediaType(&connected);
      if (SUCCEEDED(hr)) {
        d->log->SetFormat(connected);
        const VIDEOINFOHEADER* vih = qel::dshow::VideoInfo(connected);
        // 0 when the type has no VIDEOINFOHEADER; Frames then compares frame lengths against 0.
        d->imageSize = vih ? static_cast<long>(vih->bmiHeader.biSizeImage) : 0;
        d->subtype = connected.subtype;
        qel::dshow::FreeMediaType(connected);
      }
    }
    return Check(hr, L"render");
  }

  // Starts the current device's graph after clearing its capture log.
  std::wstring RunGraph() {
    Device* d = Current();
    if (!d || !d->control) return Check(E_UNEXPECTED, L"run");
    // The frames counted are those of this run.
    if (d->log) d->log->Clear();
    return Check(d->control->Run(), L"run");
  }

  // The object a page command names.
  ComPtr<IUnknown> Object(const std::wstring& which) {
    // "filter" is the current device's source filter, "pin" its capture pin; any other word gives
    // null.
    if (which == L"filter") return QueryAs<IUnknown>(Current() ? Current()->source.Get() : nullptr);
    if (which == L"pin") return QueryAs<IUnknown>(CapturePin().Get());
    return {};
  }

  // The pages the named object lists, or why there are none.
  std::wstring ListPages(const std::wstring& which, ComPtr<IUnknown>* object, CAUUID* list) {
    *object = Object(which);
    // Also null when the object itself is null, so a missing device reads as an object that lists
    // no pages.
    auto specify = QueryAs<ISpecifyPropertyPages>(object->Get());
    if (!specify) return L"the object lists no pages";
    HRESULT hr = specify->GetPages(list);
    return FAILED(hr) ? Check(hr, L"GetPages") : std::wstring();
  }

  // Replaces any earlier frame with one holding every listed page that joined, then prints the
  // count and each title.
  std::wstring Pages(const std::wstring& which) {
    ComPtr<IUnknown> object;
    CAUUID list = {};
    if (std::wstring why = ListPages(which, &object, &list); !why.empty()) return why;
    // Any earlier frame is destroyed here, which closes its pages.
    frame_ = std::make_unique<PageFrame>();
    for (ULONG i = 0; i < list.cElems; ++i) {
      const HRESULT hr = frame_->Add(list.pElems[i], object.Get());
      // A page that fails to join is reported with its HRESULT and the listing goes on.
      if (FAILED(hr)) out_ << L"skipped=" << Hex(hr) << L"\n";
    }
    CoTaskMemFree(list.pElems);
    out_ << L"pages=" << frame_->Count() << L"\n";
    for (size_t i = 0; i < frame_->Count(); ++i) out_ << L"page" << i << L"=" << frame_->Title(i) << L"\n";
    return {};
  }

  // The result is printed as added=, not treated as a command failure, so a script can expect a
  // page to be refused.
  std::wstring AddPage(const std::wstring& clsidText, const std::wstring& which) {
    CLSID clsid;
    if (FAILED(CLSIDFromString(clsidText.c_str(), &clsid))) return L"not a class identifier";
    ComPtr<IUnknown> object = Object(which);
    if (!object) return L"no such object";
    if (!frame_) frame_ = std::make_unique<PageFrame>();
    HRESULT hr = frame_->Add(clsid, object.Get());
    out_ << L"added=" << Hex(hr) << L"\n";
    return {};
  }

  // Looks the id up anywhere inside the shown page, including dialogs the page embeds.
  HWND ControlOf(int id, std::wstring* why) {
    HWND h = frame_ ? frame_->Control(id) : nullptr;
    if (!h) *why = L"no control " + std::to_wstring(id) + L" on the shown page";
    return h;
  }

  // Moves a trackbar and then tells its parent, as a drag would: the position is set, then
  // thumb-track and end-track notifications follow.
  std::wstring Slider(int id, int position) {
    std::wstring why;
    HWND bar = ControlOf(id, &why);
    if (!bar) return why;
    HWND dialog = GetParent(bar);
    // A vertical trackbar notifies its parent with WM_VSCROLL, a horizontal one with WM_HSCROLL.
    const UINT msg = (GetWindowLongW(bar, GWL_STYLE) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(bar, TBM_SETPOS, TRUE, position);
    SendMessageW(dialog, msg, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(bar));
    SendMessageW(dialog, msg, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(bar));
    PumpMessages();
    return {};
  }

  // Prints the trackbar's range, its position, and whether it is disabled, for example
  // slider1001=0..100 at 50.
  std::wstring SliderState(int id) {
    std::wstring why;
    HWND bar = ControlOf(id, &why);
    if (!bar) return why;
    out_ << L"slider" << id << L"=" << SendMessageW(bar, TBM_GETRANGEMIN, 0, 0) << L".."
         << SendMessageW(bar, TBM_GETRANGEMAX, 0, 0) << L" at " << SendMessageW(bar, TBM_GETPOS, 0, 0)
         << (IsWindowEnabled(bar) ? L"" : L" disabled") << L"\n";
    return {};
  }

  // Sends the given scroll request code and position to the bar's parent as WM_HSCROLL, with no
  // position set on the bar first.
  std::wstring Scroll(int id, int request, int position) {
    std::wstring why;
    HWND bar = ControlOf(id, &why);
    if (!bar) return why;
    SendMessageW(GetParent(bar), WM_HSCROLL, MAKEWPARAM(request, position),
                 reinterpret_cast<LPARAM>(bar));
    PumpMessages();
    return {};
  }

  // Sets the box's check state first, then sends the BN_CLICKED its dialog would get from a real
  // click.
  std::wstring CheckBox(int id, int on) {
    std::wstring why;
    HWND box = ControlOf(id, &why);
    if (!box) return why;
    SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(box));
    PumpMessages();
    return {};
  }

  // Works on both list boxes and combo boxes, choosing the messages by window class; the index is
  // not checked against the item count.
  std::wstring Select(int id, int index) {
    std::wstring why;
    HWND list = ControlOf(id, &why);
    if (!list) return why;
    wchar_t cls[32] = {};
    GetClassNameW(list, cls, 32);
    const bool combo = _wcsicmp(cls, L"ComboBox") == 0;
    SendMessageW(list, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(list), WM_COMMAND,
                 MAKEWPARAM(id, combo ? CBN_SELCHANGE : LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    PumpMessages();
    return {};
  }

  std::wstring Pick(int id, const std::wstring& item) {
    std::wstring why;
    HWND combo = ControlOf(id, &why);
    if (!combo) return why;
    // Searches the whole list from the start for an item matching the whole text, then selects it
    // by index.
    const LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(item.c_str()));
    if (index == CB_ERR) return L"no item \"" + item + L"\" in control " + std::to_wstring(id);
    return Select(id, static_cast<int>(index));
  }

  // As a click on an up-down control's arrows: the control asks its dialog, which may refuse or
  // change the step; then it moves within its range and tells the dialog where it is.
  std::wstring Spin(int id, int delta) {
    std::wstring why;
    HWND spin = ControlOf(id, &why);
    if (!spin) return why;
    HWND dialog = GetParent(spin);
    // The notification a real up-down control sends before it moves, carrying its position and the
    // requested step.
    NMUPDOWN change = {};
    change.hdr.hwndFrom = spin;
    change.hdr.idFrom = static_cast<UINT_PTR>(id);
    change.hdr.code = UDN_DELTAPOS;
    change.iPos = static_cast<int>(SendMessageW(spin, UDM_GETPOS32, 0, 0));
    change.iDelta = delta;
    // A nonzero reply from the dialog refuses the change, and the position stays where it was.
    const bool refused = SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id),
                                      reinterpret_cast<LPARAM>(&change)) != 0;
    if (!refused) {
      int low = 0, high = 0;
      SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                   reinterpret_cast<LPARAM>(&high));
      // A range set with its high end first is put back in order before clamping.
      if (low > high) std::swap(low, high);
      // Example: position 5 with a step of 3 in the range 0..6 stops at 6.
      const int position = std::min(high, std::max(low, change.iPos + change.iDelta));
      SendMessageW(spin, UDM_SETPOS32, 0, position);
      // A horizontal up-down control reports with WM_HSCROLL, a vertical one with WM_VSCROLL.
      const UINT scroll = (GetWindowLongW(spin, GWL_STYLE) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
      SendMessageW(dialog, scroll, MAKEWPARAM(SB_THUMBPOSITION, position),
                   reinterpret_cast<LPARAM>(spin));
    }
    PumpMessages();
    out_ << L"spin" << id << L"=" << SendMessageW(spin, UDM_GETPOS32, 0, 0)
         << (refused ? L" refused" : L"") << L"\n";
    return {};
  }

  // Waits for the dismisser, then prints seen= with the first caption. The dialog's texts follow
  // only when a dialog was caught.
  void ReportSeen(FrameDismisser& closer) {
    closer.Wait();
    const std::vector<std::wstring> captions = closer.Captions();
    out_ << L"seen=" << (captions.empty() ? L"" : OneLine(captions[0])) << L"\n";
    if (captions.empty()) return;
    for (const std::wstring& text : closer.LastTexts())
      out_ << L"seen.text=" << OneLine(text) << L"\n";
  }

  // Clicks a button that may open a modal dialog inside the BM_CLICK send.
  std::wstring Click(int id) {
    std::wstring why;
    HWND button = ControlOf(id, &why);
    if (!button) return why;
    // The dismisser must exist before the click, because a dialog opened by it blocks this thread
    // until the dismisser closes it.
    FrameDismisser closer(CloseOne());
    SendMessageW(button, BM_CLICK, 0, 0);
    PumpMessages();
    ReportSeen(closer);
    return {};
  }

  // Prints the control's window text, at most 511 characters, on one line.
  std::wstring Text(int id) {
    std::wstring why;
    HWND h = ControlOf(id, &why);
    if (!h) return why;
    wchar_t text[512] = {};
    GetWindowTextW(h, text, 512);
    out_ << L"text" << id << L"=" << OneLine(text) << L"\n";
    return {};
  }

  // Where checked frame shots go and the tag that starts their file names.
  struct FrameCheck {
    std::wstring folder, tag;
  };

  // Example: 300 and 200 give 300x200.
  static std::wstring SizeText(LONG cx, LONG cy) {
    return std::to_wstring(cx) + L"x" + std::to_wstring(cy);
  }

  // What the frame gives a tab's page, in the page window's client coordinates: the frame's own
  // page window (the rectangle it passed to Activate) within the tab control's display area.
  static RECT FrameArea(HWND frame, HWND sheetPage, HWND page) {
    // Starts as the frame's page window, then is cut down to the tab control's display area when
    // there is one.
    RECT area = {};
    GetClientRect(sheetPage, &area);
    // Both rectangles are mapped into the page window's client coordinates, where ControlsOutside
    // measures.
    MapWindowPoints(sheetPage, page, reinterpret_cast<POINT*>(&area), 2);
    if (HWND tab = FindWindowExW(frame, nullptr, L"SysTabControl32", nullptr)) {
      RECT display = {};
      GetClientRect(tab, &display);
      DWORD_PTR ignored = 0;
      // The frame runs on another thread, so the send is bounded; FALSE turns the tab's client
      // rectangle into its display area.
      SendMessageTimeoutW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display),
                          SMTO_ABORTIFHUNG, 5000, &ignored);
      MapWindowPoints(tab, page, reinterpret_cast<POINT*>(&display), 2);
      IntersectRect(&area, &area, &display);
    }
    return area;
  }

  // Every tab of a real frame in turn: its page's windows against what the frame shows of the
  // page (the page window's client rectangle within the area the frame gives it) and against the
  // page's own GetPageInfo size, the two sizes, and the frame's picture with what the page's
  // lowest drawing control left in it. Runs on the closer's thread while the frame's own thread
  // runs the frame; lines are kept for the script's output.
  static void CheckFrame(HWND frame, const FrameCheck& check, const std::vector<SIZE>& sizes,
                         const std::vector<std::wstring>& titles,
                         std::vector<std::wstring>* lines) {
    // Messages sent to the frame to pick tab i and to ask for the window of the page it now shows.
    constexpr UINT kSetCurSel = WM_USER + 101, kCurrentPage = WM_USER + 118;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::wstring key = L"frame" + std::to_wstring(i);
      DWORD_PTR result = 0;
      // The reply to the first send is not used; result is overwritten by the second.
      SendMessageTimeoutW(frame, kSetCurSel, i, 0, SMTO_ABORTIFHUNG, 5000, &result);
      SendMessageTimeoutW(frame, kCurrentPage, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
      HWND sheetPage = reinterpret_cast<HWND>(result);
      // The page's own window is the dialog it made inside the frame's page.
      HWND page =
          sheetPage ? FindWindowExW(sheetPage, nullptr, MAKEINTATOM(32770), nullptr) : nullptr;
      // A page with no dialog inside is checked as the frame's page window itself.
      if (!page) page = sheetPage;
      lines->push_back(key + L"=" + titles[i]);
      if (!page) continue;
      // Checked against the shown area, clipped to the page window's own client rectangle.
      const RECT given = FrameArea(frame, sheetPage, page);
      RECT shown = {};
      GetClientRect(page, &shown);
      IntersectRect(&shown, &shown, &given);
      lines->push_back(key + L".asked=" + SizeText(sizes[i].cx, sizes[i].cy));
      lines->push_back(key + L".given=" +
                       SizeText(given.right - given.left, given.bottom - given.top));
      RECT window = {};
      GetClientRect(page, &window);
      lines->push_back(key + L".window=" + SizeText(window.right, window.bottom));
      // checked comes from the first ControlsOutside call only; the second only adds its
      // outsideOwn lines.
      int checked = 0;
      for (const std::wstring& o : ControlsOutside(page, shown, &checked))
        lines->push_back(key + L".outside=" + o);
      for (const std::wstring& o : ControlsOutside(page, sizes[i]))
        lines->push_back(key + L".outsideOwn=" + o);
      lines->push_back(key + L".checked=" + std::to_wstring(checked));
      // The frame is repainted and given 300 ms to draw before its picture is taken.
      RedrawWindow(frame, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      Sleep(300);
      const std::wstring path =
          check.folder + L"\\" + check.tag + L"-" + std::to_wstring(i) + L".png";
      // An earlier shot under the same name is removed, so a failed save leaves no stale file
      // behind.
      DeleteFileW(path.c_str());
      if (!SavePng(frame, path)) continue;
      lines->push_back(key + L".shot=" + path);
      RECT control = {};
      if (!LowestDrawingControl(page, &control)) continue;
      RECT at;
      GetWindowRect(frame, &at);
      // The control's screen rectangle is made relative to the frame window, in the shot's
      // coordinates.
      OffsetRect(&control, -at.left, -at.top);
      lines->push_back(key + L".ink=" +
                       std::to_wstring(InkPixels(path, control, GetSysColor(COLOR_BTNFACE))));
    }
  }

  // One page over the device filter, as a CAUUID of the frame's kind.
  std::wstring OnePage(REFCLSID clsid, ComPtr<IUnknown>* object, CAUUID* list) {
    *object = Object(L"filter");
    if (!*object) return L"no such object";
    // Allocated with task memory, like a GetPages list, so OleFrame frees both kinds the same way.
    list->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!list->pElems) return L"out of memory";
    list->pElems[0] = clsid;
    list->cElems = 1;
    return {};
  }

  // "filter" and "pin": the pages the object lists; a class identifier: that page over the
  // filter; "cut": the stand-in page that the frame cuts.
  std::wstring OleFrame(const std::wstring& which, const FrameCheck* check) {
    // Opens the system property frame over one object and reports what the dismisser saw. With a
    // check, each tab is also measured while the frame is open.
    ComPtr<IUnknown> object;
    CAUUID list = {};
    // The registration lives while cutPage does, through the whole frame call.
    std::unique_ptr<CutPageClass> cutPage;
    CLSID clsid = {};
    std::wstring why;
    if (which == L"cut") {
      cutPage = std::make_unique<CutPageClass>();
      if (FAILED(cutPage->Result())) return Check(cutPage->Result(), L"CoRegisterClassObject");
      why = OnePage(kCutPageClsid, &object, &list);
    } else if (!which.empty() && which[0] == L'{') {
      if (FAILED(CLSIDFromString(which.c_str(), &clsid))) return L"not a class identifier";
      why = OnePage(clsid, &object, &list);
    } else {
      why = ListPages(which, &object, &list);
    }
    if (!why.empty()) return why;
    IUnknown* objects[] = {object.Get()};
    // The pages' own sizes and titles, from pages of the same classes.
    std::vector<SIZE> sizes;
    std::vector<std::wstring> titles;
    // Sizes and titles come from a separate in-process frame, in list order, so index i matches
    // tab i.
    if (check) {
      PageFrame measure;
      for (ULONG i = 0; i < list.cElems; ++i) measure.Add(list.pElems[i], object.Get());
      // A page that refuses the object here leaves the indexes of sizes and tabs out of step, so
      // the command fails.
      if (measure.Count() != list.cElems) return L"a page of the frame cannot be measured";
      for (size_t i = 0; i < measure.Count(); ++i) {
        sizes.push_back(measure.PageSize(i));
        titles.push_back(measure.Title(i));
      }
    }
    std::vector<std::wstring> lines;
    // With a check, the dismisser inspects the frame through CheckFrame before closing it; lines
    // is filled there and read only after ReportSeen has waited.
    FrameDismisser::Options options = CloseOne();
    if (check)
      options.inspect = [&](HWND frame) { CheckFrame(frame, *check, sizes, titles, &lines); };
    FrameDismisser closer(options);
    // The call runs the frame modally and returns only once the dismisser has closed it.
    const HRESULT hr = OleCreatePropertyFrame(GetDesktopWindow(), 30, 30, L"Properties", 1,
                                              objects, list.cElems, list.pElems, 0, 0, nullptr);
    CoTaskMemFree(list.pElems);
    ReportSeen(closer);
    for (const std::wstring& line : lines) out_ << line << L"\n";
    return Check(hr, L"OleCreatePropertyFrame");
  }

  // Prints the type's description and, for a video type, its frame interval in 100 ns units.
  void ReportType(const wchar_t* key, const AM_MEDIA_TYPE& mt) {
    out_ << key << L"=" << Describe(mt) << L"\n";
    if (const VIDEOINFOHEADER* vih = qel::dshow::VideoInfo(mt))
      out_ << key << L".interval=" << vih->AvgTimePerFrame << L"\n";
  }

  // The type the capture pin is connected with.
  std::wstring Format() {
    // Reports the type the capture pin is connected with; fails when the pin is not connected.
    ComPtr<IPin> pin = CapturePin();
    if (!pin) return L"no capture pin";
    AM_MEDIA_TYPE mt = {};
    HRESULT hr = pin->ConnectionMediaType(&mt);
    if (FAILED(hr)) return Check(hr, L"ConnectionMediaType");
    ReportType(L"format", mt);
    // ConnectionMediaType fills the caller's struct, so only its contents are freed; GetFormat
    // below allocates the whole type, which DeleteMediaType frees.
    qel::dshow::FreeMediaType(mt);
    return {};
  }

  // The type the capture pin would connect with next (its stream configuration's format).
  std::wstring CurrentType() {
    auto config = QueryAs<IAMStreamConfig>(CapturePin().Get());
    if (!config) return L"no stream configuration";
    AM_MEDIA_TYPE* mt = nullptr;
    HRESULT hr = config->GetFormat(&mt);
    // A success that returns no type is reported as E_POINTER.
    if (FAILED(hr) || !mt) return Check(FAILED(hr) ? hr : E_POINTER, L"GetFormat");
    ReportType(L"current", *mt);
    qel::dshow::DeleteMediaType(mt);
    return {};
  }

  // What the grabber saw since the last run: how many frames, how many of the connected size
  // (a JPEG that decodes at it, or an uncompressed frame of its image size), and their rate by
  // arrival.
  std::wstring Frames() {
    // Reports the frames the capture grabber logged since the last run, how many were good, and
    // the rate at which they arrived.
    Device* d = Current();
    if (!d || !d->log) return L"no grabber (render grab)";
    const std::vector<qel::sim::SampleRecord> frames = d->log->Frames();
    long good = 0;
    // For MJPG a good frame is one whose JPEG decoded; otherwise it is one whose length equals the
    // connected image size.
    for (const auto& f : frames)
      if (d->subtype == MEDIASUBTYPE_MJPG ? f.goodJpeg : f.length == d->imageSize) ++good;
    double rate = 0;
    // Example: 31 frames arriving over 1000 ms give 30 intervals, so 30.00 frames per second;
    // fewer than two frames give 0.00.
    if (frames.size() > 1) {
      const DWORD span = frames.back().arrivedMs - frames.front().arrivedMs;
      if (span > 0) rate = (frames.size() - 1) * 1000.0 / span;
    }
    std::wostringstream rateText;
    rateText.setf(std::ios::fixed);
    rateText.precision(2);
    rateText << rate;
    out_ << L"frames=" << frames.size() << L"\nframes.good=" << good << L"\nframes.rate="
         << rateText.str() << L"\n";
    return {};
  }

  std::wostream& out_;
  std::vector<std::unique_ptr<Device>> devices_;
  size_t current_ = 0;
  std::unique_ptr<PageFrame> frame_;
};
}  // namespace

// Runs the lines in order and returns 0 when all succeed. On the first failure it prints
// error=<line>: <reason> with the line counted from 1, and returns 1.
int RunScript(const std::vector<std::wstring>& lines, std::wostream& out) {
  Script script(out);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::wistringstream split(lines[n]);
    std::vector<std::wstring> words;
    for (std::wstring w; split >> w;) words.push_back(w);
    // Blank lines and lines whose first word starts with # are skipped.
    if (words.empty() || words[0][0] == L'#') continue;
    // rest is the line after its first word, trimmed of blanks and a trailing carriage return, for
    // commands that take free text.
    const size_t at = lines[n].find(words[0]) + words[0].size();
    std::wstring rest = lines[n].substr(at);
    rest.erase(0, rest.find_first_not_of(L" \t"));
    rest.erase(rest.find_last_not_of(L" \t\r") + 1);
    std::wstring why = script.Run(words, rest);
    // Flushed after each command, so output written before a failing or hanging command is not
    // lost.
    out.flush();
    if (!why.empty()) {
      out << L"error=" << (n + 1) << L": " << why << L"\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace qel::pageframe
