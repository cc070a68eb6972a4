#include "page_script.h"

#include <windows.h>
#include <commctrl.h>
#include <dshow.h>
#include <olectl.h>

#include <memory>
#include <sstream>

#include "devices.h"
#include "dialog_closer.h"
#include "media_type.h"
#include "page_frame.h"
#include "qedit_ids.h"

namespace qel::pageframe {
namespace {

using qel::dshow::ComPtr;
using qel::dshow::QueryAs;

constexpr DWORD kCloserTimeoutMs = 5000;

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
    for (int i = 0; i < 4; ++i) text += static_cast<wchar_t>((b.biCompression >> (8 * i)) & 0xFF);
  }
  text += L" " + std::to_wstring(b.biWidth) + L"x" + std::to_wstring(std::labs(b.biHeight));
  if (vih->AvgTimePerFrame > 0)
    text += L", " + std::to_wstring((10000000LL + vih->AvgTimePerFrame / 2) / vih->AvgTimePerFrame) +
            L" fps";
  return text;
}

// One output line per value: a text's line breaks become blanks.
std::wstring OneLine(std::wstring text) {
  for (wchar_t& c : text)
    if (c == L'\r' || c == L'\n') c = L' ';
  return text;
}

class Script {
 public:
  explicit Script(std::wostream& out) : out_(out) {}
  ~Script() {
    frame_.reset();
    if (control_) control_->Stop();
  }

  // Empty when the command succeeded, else why not.
  std::wstring Run(const std::vector<std::wstring>& words, const std::wstring& rest) {
    const std::wstring& c = words[0];
    if (c == L"open") return Open(rest);
    if (c == L"render") return Render();
    if (c == L"run") return Check(control_ ? control_->Run() : E_UNEXPECTED, L"run");
    if (c == L"stop") return Check(control_ ? control_->Stop() : E_UNEXPECTED, L"stop");
    if (c == L"pages" && words.size() == 2) return Pages(words[1]);
    if (c == L"addpage" && words.size() == 3) return AddPage(words[1], words[2]);
    if (c == L"show" && words.size() == 2) {
      if (!frame_ || Number(words[1]) < 0 || static_cast<size_t>(Number(words[1])) >= frame_->Count())
        return L"no such page";
      return Check(frame_->Show(static_cast<size_t>(Number(words[1]))), L"show");
    }
    if (c == L"slider" && words.size() == 3) return Slider(Number(words[1]), Number(words[2]));
    if (c == L"scroll" && words.size() >= 3)
      return Scroll(Number(words[1]), Number(words[2]), words.size() > 3 ? Number(words[3]) : 0);
    if (c == L"check" && words.size() == 3) return CheckBox(Number(words[1]), Number(words[2]));
    if (c == L"select" && words.size() == 3) return Select(Number(words[1]), Number(words[2]));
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
    if (c == L"oleframe" && words.size() == 2) return OleFrame(words[1]);
    if (c == L"format") return Format();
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
  static long Number(const std::wstring& w) { return std::wcstol(w.c_str(), nullptr, 0); }
  static std::wstring Check(HRESULT hr, const wchar_t* what) {
    return FAILED(hr) ? std::wstring(what) + L" failed (" + Hex(hr) + L")" : std::wstring();
  }

  std::wstring Open(const std::wstring& name) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph_.PutVoid());
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                            IID_ICaptureGraphBuilder2, builder_.PutVoid());
    if (SUCCEEDED(hr)) hr = builder_->SetFiltergraph(graph_.Get());
    if (FAILED(hr)) return Check(hr, L"graph");
    simhost::VideoDevice device;
    hr = simhost::OpenVideoDevice(name, &device, &source_);
    if (FAILED(hr)) return Check(hr, L"open");
    hr = graph_->AddFilter(source_.Get(), name.c_str());
    if (FAILED(hr)) return Check(hr, L"add");
    control_ = QueryAs<IMediaControl>(graph_.Get());
    return {};
  }

  ComPtr<IPin> CapturePin() {
    ComPtr<IPin> pin;
    if (builder_ && source_)
      builder_->FindPin(source_.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, FALSE,
                        0, pin.Put());
    return pin;
  }

  std::wstring Render() {
    if (!source_) return L"nothing open";
    ComPtr<IBaseFilter> sink;
    HRESULT hr = CoCreateInstance(qel::dshow::kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, sink.PutVoid());
    if (SUCCEEDED(hr)) hr = graph_->AddFilter(sink.Get(), L"Null Renderer");
    if (SUCCEEDED(hr))
      hr = builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_.Get(), nullptr,
                                  sink.Get());
    return Check(hr, L"render");
  }

  // The object a page command names.
  ComPtr<IUnknown> Object(const std::wstring& which) {
    if (which == L"filter") return QueryAs<IUnknown>(source_.Get());
    if (which == L"pin") return QueryAs<IUnknown>(CapturePin().Get());
    return {};
  }

  std::wstring Pages(const std::wstring& which) {
    ComPtr<IUnknown> object = Object(which);
    auto specify = QueryAs<ISpecifyPropertyPages>(object.Get());
    if (!specify) return L"the object lists no pages";
    CAUUID list = {};
    HRESULT hr = specify->GetPages(&list);
    if (FAILED(hr)) return Check(hr, L"GetPages");
    frame_ = std::make_unique<PageFrame>();
    for (ULONG i = 0; i < list.cElems; ++i) {
      hr = frame_->Add(list.pElems[i], object.Get());
      if (FAILED(hr)) out_ << L"skipped=" << Hex(hr) << L"\n";
    }
    CoTaskMemFree(list.pElems);
    out_ << L"pages=" << frame_->Count() << L"\n";
    for (size_t i = 0; i < frame_->Count(); ++i) out_ << L"page" << i << L"=" << frame_->Title(i) << L"\n";
    return {};
  }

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

  HWND ControlOf(int id, std::wstring* why) {
    HWND h = frame_ ? frame_->Control(id) : nullptr;
    if (!h) *why = L"no control " + std::to_wstring(id) + L" on the shown page";
    return h;
  }

  std::wstring Slider(int id, int position) {
    std::wstring why;
    HWND bar = ControlOf(id, &why);
    if (!bar) return why;
    HWND dialog = GetParent(bar);
    const UINT msg = (GetWindowLongW(bar, GWL_STYLE) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(bar, TBM_SETPOS, TRUE, position);
    SendMessageW(dialog, msg, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(bar));
    SendMessageW(dialog, msg, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(bar));
    PumpMessages();
    return {};
  }

  std::wstring SliderState(int id) {
    std::wstring why;
    HWND bar = ControlOf(id, &why);
    if (!bar) return why;
    out_ << L"slider" << id << L"=" << SendMessageW(bar, TBM_GETRANGEMIN, 0, 0) << L".."
         << SendMessageW(bar, TBM_GETRANGEMAX, 0, 0) << L" at " << SendMessageW(bar, TBM_GETPOS, 0, 0)
         << (IsWindowEnabled(bar) ? L"" : L" disabled") << L"\n";
    return {};
  }

  std::wstring Scroll(int id, int request, int position) {
    std::wstring why;
    HWND bar = ControlOf(id, &why);
    if (!bar) return why;
    SendMessageW(GetParent(bar), WM_HSCROLL, MAKEWPARAM(request, position),
                 reinterpret_cast<LPARAM>(bar));
    PumpMessages();
    return {};
  }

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

  void ReportSeen(DialogCloser& closer) {
    std::vector<std::wstring> seen = closer.Finish();
    out_ << L"seen=" << (seen.empty() ? L"" : OneLine(seen[0])) << L"\n";
    for (size_t i = 1; i < seen.size(); ++i) out_ << L"seen.text=" << OneLine(seen[i]) << L"\n";
  }

  std::wstring Click(int id) {
    std::wstring why;
    HWND button = ControlOf(id, &why);
    if (!button) return why;
    DialogCloser closer(ProcessWindows(), kCloserTimeoutMs);
    SendMessageW(button, BM_CLICK, 0, 0);
    PumpMessages();
    ReportSeen(closer);
    return {};
  }

  std::wstring Text(int id) {
    std::wstring why;
    HWND h = ControlOf(id, &why);
    if (!h) return why;
    wchar_t text[512] = {};
    GetWindowTextW(h, text, 512);
    out_ << L"text" << id << L"=" << OneLine(text) << L"\n";
    return {};
  }

  std::wstring OleFrame(const std::wstring& which) {
    ComPtr<IUnknown> object = Object(which);
    auto specify = QueryAs<ISpecifyPropertyPages>(object.Get());
    if (!specify) return L"the object lists no pages";
    CAUUID list = {};
    HRESULT hr = specify->GetPages(&list);
    if (FAILED(hr)) return Check(hr, L"GetPages");
    IUnknown* objects[] = {object.Get()};
    DialogCloser closer(ProcessWindows(), kCloserTimeoutMs);
    hr = OleCreatePropertyFrame(GetDesktopWindow(), 30, 30, L"Properties", 1, objects, list.cElems,
                                list.pElems, 0, 0, nullptr);
    CoTaskMemFree(list.pElems);
    ReportSeen(closer);
    return Check(hr, L"OleCreatePropertyFrame");
  }

  std::wstring Format() {
    ComPtr<IPin> pin = CapturePin();
    if (!pin) return L"no capture pin";
    AM_MEDIA_TYPE mt = {};
    HRESULT hr = pin->ConnectionMediaType(&mt);
    if (FAILED(hr)) return Check(hr, L"ConnectionMediaType");
    out_ << L"format=" << Describe(mt) << L"\n";
    qel::dshow::FreeMediaType(mt);
    return {};
  }

  std::wostream& out_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<ICaptureGraphBuilder2> builder_;
  ComPtr<IBaseFilter> source_;
  ComPtr<IMediaControl> control_;
  std::unique_ptr<PageFrame> frame_;
};

}  // namespace

int RunScript(const std::vector<std::wstring>& lines, std::wostream& out) {
  Script script(out);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::wistringstream split(lines[n]);
    std::vector<std::wstring> words;
    for (std::wstring w; split >> w;) words.push_back(w);
    if (words.empty() || words[0][0] == L'#') continue;
    const size_t at = lines[n].find(words[0]) + words[0].size();
    std::wstring rest = lines[n].substr(at);
    rest.erase(0, rest.find_first_not_of(L" \t"));
    rest.erase(rest.find_last_not_of(L" \t\r") + 1);
    std::wstring why = script.Run(words, rest);
    out.flush();
    if (!why.empty()) {
      out << L"error=" << (n + 1) << L": " << why << L"\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace qel::pageframe
