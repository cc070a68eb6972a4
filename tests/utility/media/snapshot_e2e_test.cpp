// Snapshots and stills through real graphs on the simulated 3 MP camera: its capture pin into the
// library's renderer, its still pin through the system's Sample Grabber (with the still capture as
// callback) into a Null Renderer, triggered through IAMVideoControl. A table of subtype x format x
// upscale x mirror mode: extension, size and picture, upright or turned; MJPEG stills saved as the
// camera sent them; dated folders across midnight on an injected clock; time-outs.
//
// The files stay in <bin>\snapshot_e2e with a list of what each must show (expected.txt); the
// test utility_snapshot_identify then reads every file with ImageMagick's identify.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "frame_image.h"
#include "grab_renderer.h"
#include "media_fixture.h"
#include "simcamera_support.h"
#include "snapshot_folder.h"
#include "still_cap.h"
#include "take_snapshot.h"
#include "yuy2_to_rgb.h"

using namespace qel::utility;
using namespace media_test;
using namespace qel::sim::test;
using qel::dshow::ComPtr;

namespace {

enum class Kind { kPreview, kStill };
// Caps indexes of the simulated camera: subtype x 12 sizes.
constexpr int kYuy2 = 0, kMjpg = 1, kRgb24 = 2;
constexpr int kSize320 = 2, kSize640 = 4;

struct SnapshotCase {
  const char* what;
  Kind kind;
  int subtype, size;
  int format, upscale, mirror;
  const wchar_t* extension;
  int savedWidth, savedHeight;
  bool turned;
  bool asCameraSent;  // the still's bytes themselves
};

const SnapshotCase kCases[] = {
    {"preview YUY2 BMP", Kind::kPreview, kYuy2, kSize320, 0, 0, 0, L"bmp", 320, 240, false, false},
    {"preview YUY2 JPEG mirrored", Kind::kPreview, kYuy2, kSize320, 1, 0, 2, L"jpg", 320, 240, true,
     false},
    {"preview MJPEG PNG 2592", Kind::kPreview, kMjpg, kSize320, 2, 2, 0, L"png", 2592, 1944, false,
     false},
    {"preview MJPEG BMP mirrored", Kind::kPreview, kMjpg, kSize320, 0, 0, 2, L"bmp", 320, 240, true,
     false},
    {"preview RGB24 JPEG 1600 mirrored", Kind::kPreview, kRgb24, kSize320, 1, 1, 2, L"jpg", 1600,
     1200, true, false},
    {"preview RGB24 PNG upscale 5", Kind::kPreview, kRgb24, kSize320, 2, 5, 0, L"png", 320, 240,
     false, false},
    {"still YUY2 PNG mirrored", Kind::kStill, kYuy2, kSize640, 2, 0, 2, L"png", 640, 480, true,
     false},
    {"still YUY2 JPEG 3200", Kind::kStill, kYuy2, kSize640, 1, 3, 0, L"jpg", 3200, 2400, false,
     false},
    {"still RGB24 BMP mirror ignored", Kind::kStill, kRgb24, kSize640, 0, 0, 2, L"bmp", 640, 480,
     false, false},
    {"still MJPEG as sent", Kind::kStill, kMjpg, kSize640, 2, 4, 2, L"jpg", 640, 480, false, true},
};

std::wstring OutputFolder() { return ExecutableFolder() + L"snapshot_e2e"; }

SYSTEMTIME g_clock;
void TestClock(SYSTEMTIME* t) { *t = g_clock; }
SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

// The camera's picture as the converters give it, upright, without the counter's cells.
struct Pattern {
  int width, height;
  std::vector<uint8_t> yuy2;
  Pattern(int w, int h) : width(w), height(h), yuy2(static_cast<size_t>(w) * h * 2) {
    qel::sim::RenderYuy2(yuy2.data(), w, h, 0);
  }
  void Rgb(int x, int y, int* r, int* g, int* b) const {
    const uint8_t* p = &yuy2[(static_cast<size_t>(y) * width + (x & ~1)) * 2];
    const Rgb24Pair px = Yuy2PairToRgb(p[0], p[1], p[2], p[3]);
    *r = px.r0;
    *g = px.g0;
    *b = px.b0;
  }
};

// What the identify test checks of one file: its size and the colour at points in the middle of
// the bars and of the counter's second band (always dark: the counter stays below 2^16).
void AppendExpectation(const std::wstring& file, const SnapshotCase& c, int sourceWidth,
                       int sourceHeight) {
  std::ofstream list(Narrow(OutputFolder() + L"\\expected.txt"), std::ios::app);
  std::wstring relative = file.substr(OutputFolder().size() + 1);
  for (wchar_t& ch : relative) ch = ch == L'\\' ? L'/' : ch;
  const int tolerance = (c.format == 1 || c.subtype == kMjpg) ? 48 : 24;
  list << Narrow(relative) << ' ' << c.savedWidth << ' ' << c.savedHeight << ' ' << tolerance;
  const Pattern pattern(sourceWidth, sourceHeight);
  for (int sy : {12, sourceHeight / 2, sourceHeight - 12}) {
    for (int bar = 0; bar < 8; ++bar) {
      const int sx = (2 * bar + 1) * sourceWidth / 16;
      int r, g, b;
      pattern.Rgb(sx, sy, &r, &g, &b);
      // Where that source point lands in the saved picture.
      int px = sx, py = sy;
      if (c.turned) {
        px = sourceWidth - 1 - sx;
        py = sourceHeight - 1 - sy;
      }
      px = static_cast<int>((px + 0.5) * c.savedWidth / sourceWidth);
      py = static_cast<int>((py + 0.5) * c.savedHeight / sourceHeight);
      list << ' ' << px << ' ' << py << ' ' << r << ' ' << g << ' ' << b;
    }
  }
  list << '\n';
}

// Empties a folder of earlier runs' files and day folders.
void Empty(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Empty(path);
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

class SnapshotGraph : public MediaTest {
 protected:
  static void SetUpTestSuite() {
    CreateDirectoryW(OutputFolder().c_str(), nullptr);
    Empty(OutputFolder());
  }
  void SetUp() override {
    MediaTest::SetUp();
    PointPicturesAt(OutputFolder());
    SetLocalTimeSource(TestClock);
    g_clock = At(2026, 12, 15, 12, 0, 0);
    path_ = DevicePath(qel::sim::kSimPid3Mp, 41);
    ResetDevice(path_);
    camera_ = CreateCamera(path_.c_str());
    ASSERT_TRUE(camera_);
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IGraphBuilder, graph_.PutVoid()));
    ASSERT_HRESULT_SUCCEEDED(graph_->AddFilter(camera_.Get(), L"camera"));
    ASSERT_HRESULT_SUCCEEDED(graph_.As(&control_));
  }
  void TearDown() override {
    if (control_) control_->Stop();
    SetLocalTimeSource(nullptr);
    MediaTest::TearDown();
  }

  void SelectFormat(const wchar_t* pin, int index) {
    ComPtr<IAMStreamConfig> config;
    ASSERT_HRESULT_SUCCEEDED(PinByName(camera_.Get(), pin).As(&config));
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(S_OK, config->GetStreamCaps(index, &mt, reinterpret_cast<BYTE*>(&caps)));
    ASSERT_EQ(S_OK, config->SetFormat(mt));
    qel::dshow::DeleteMediaType(mt);
  }

  ComPtr<IPin> InputOf(IBaseFilter* filter) {
    for (ComPtr<IPin>& pin : Pins(filter)) {
      PIN_DIRECTION d;
      if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_INPUT) return pin;
    }
    return nullptr;
  }
  ComPtr<IPin> OutputOf(IBaseFilter* filter) {
    for (ComPtr<IPin>& pin : Pins(filter)) {
      PIN_DIRECTION d;
      if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_OUTPUT) return pin;
    }
    return nullptr;
  }

  // Capture pin -> renderer.
  void BuildPreview(int capsIndex) {
    SelectFormat(L"Capture", capsIndex);
    HRESULT hr = S_OK;
    renderer_ = ComPtr<CGrabRenderer>(new CGrabRenderer(nullptr, &hr));
    ASSERT_EQ(hr, S_OK);
    ASSERT_HRESULT_SUCCEEDED(graph_->AddFilter(renderer_.Get(), L"CGrabRenderer"));
    ASSERT_HRESULT_SUCCEEDED(graph_->ConnectDirect(PinByName(camera_.Get(), L"Capture").Get(),
                                                   InputOf(renderer_.Get()).Get(), nullptr));
  }

  // Still pin -> Sample Grabber (the still capture as its buffer callback) -> Null Renderer.
  void BuildStill(int capsIndex) {
    SelectFormat(L"Still", capsIndex);
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(qel::dshow::kClsidSampleGrabber, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              grabberFilter_.PutVoid()));
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(qel::dshow::kClsidNullRenderer, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              nullRenderer_.PutVoid()));
    ComPtr<ISampleGrabber> grabber;
    ASSERT_HRESULT_SUCCEEDED(grabberFilter_.As(&grabber));
    ASSERT_HRESULT_SUCCEEDED(graph_->AddFilter(grabberFilter_.Get(), L"Still grabber"));
    ASSERT_HRESULT_SUCCEEDED(graph_->AddFilter(nullRenderer_.Get(), L"Still null"));
    ASSERT_HRESULT_SUCCEEDED(grabber->SetBufferSamples(FALSE));
    ASSERT_HRESULT_SUCCEEDED(grabber->SetCallback(&still_, 1));
    ASSERT_HRESULT_SUCCEEDED(graph_->ConnectDirect(PinByName(camera_.Get(), L"Still").Get(),
                                                   InputOf(grabberFilter_.Get()).Get(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(graph_->ConnectDirect(OutputOf(grabberFilter_.Get()).Get(),
                                                   InputOf(nullRenderer_.Get()).Get(), nullptr));
    AM_MEDIA_TYPE mt{};
    ASSERT_HRESULT_SUCCEEDED(grabber->GetConnectedMediaType(&mt));
    EXPECT_EQ(still_.SetStillFormat(&mt), S_OK);
    qel::dshow::FreeMediaType(mt);
  }

  std::wstring Day(const wchar_t* day) const { return OutputFolder() + L"\\" + day; }

  // Runs the graph and waits until the camera itself runs (Wine starts it a little later), since
  // a still trigger before that is refused.
  void Run() {
    ASSERT_HRESULT_SUCCEEDED(control_->Run());
    for (int i = 0; i < 500; ++i) {
      FILTER_STATE state = State_Stopped;
      if (SUCCEEDED(camera_->GetState(0, &state)) && state == State_Running) return;
      Sleep(10);
    }
    FAIL() << "the camera never ran";
  }

  // Waits until the still pin takes triggers: its streaming thread starts after the filter runs.
  // The still this trigger makes arrives without a request and is not saved.
  void WaitForStillPin() {
    for (int i = 0; i < 500 && renderer_->SamplesRendered() < 3; ++i) Sleep(10);
    ComPtr<IAMVideoControl> control;
    ASSERT_HRESULT_SUCCEEDED(camera_.As(&control));
    ComPtr<IPin> pin = PinByName(camera_.Get(), L"Still");
    for (int i = 0; i < 500; ++i) {
      if (control->SetMode(pin.Get(), VideoControlFlag_Trigger) == S_OK) return;
      Sleep(10);
    }
    FAIL() << "the still pin never took a trigger";
  }

  ComApartment com_;
  std::wstring path_;
  ComPtr<IBaseFilter> camera_, grabberFilter_, nullRenderer_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<CGrabRenderer> renderer_;
  StillCap still_;  // outlives the graph's use: the graph stops in TearDown
};

// Cases up to 3200x2400 encode 5 to 8 MP pictures, which under Wine on a loaded machine takes more
// than the library's 5 s (seen once at a load of 28 on 6 cores). These cases check the file; a
// request's time-out has a test of its own.
constexpr DWORD kTableWaitMs = 30000;

class SnapshotTable : public SnapshotGraph, public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(SnapshotTable, SavesTheFileTheSettingsAskFor) {
  const SnapshotCase& c = GetParam();
  const int sizes[][2] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
  const int width = sizes[c.size][0], height = sizes[c.size][1];
  if (c.kind == Kind::kPreview) {
    BuildPreview(c.subtype * 12 + c.size);
    renderer_->SetMirrorMode(c.mirror);
    ASSERT_TRUE(renderer_->SetSnapshotFormat(c.format));
    renderer_->SetUpscaleType(c.upscale);
  } else {
    // As the library's graph has it: the camera streams stills beside its capture stream.
    BuildPreview(kYuy2 * 12 + kSize320);
    BuildStill(c.subtype * 12 + c.size);
    still_.SetMirrorMode(c.mirror);
    ASSERT_TRUE(still_.SetSnapshotFormat(c.format));
    still_.SetUpscaleType(c.upscale);
  }
  ASSERT_NO_FATAL_FAILURE(Run());
  std::wstring file;
  if (c.kind == Kind::kPreview) {
    ASSERT_EQ(TakePreviewSnapshot(renderer_.Get(), kTableWaitMs), 0);
    file = renderer_->LastSnapshotFileName();
  } else {
    ASSERT_NO_FATAL_FAILURE(WaitForStillPin());
    ASSERT_EQ(TakeStillSnapshot(&still_, camera_.Get(), kTableWaitMs), 0);
    file = still_.LastStillFileName();
  }
  ASSERT_EQ(file.substr(file.size() - 3), c.extension);
  EXPECT_EQ(file.rfind(Day(L"20261215") + L"\\Snapshot", 0), 0u) << Narrow(file);
  const Picture saved = ReadImageFile(file);
  ASSERT_EQ(saved.width, c.savedWidth);
  ASSERT_EQ(saved.height, c.savedHeight);
  if (c.asCameraSent) {
    const std::string bytes = ReadWholeFile(file);
    // The camera's frame of that counter, byte for byte.
    const uint32_t counter = DecodeCounter(MEDIASUBTYPE_MJPG, width, height,
                                           reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<long>(bytes.size()));
    std::vector<uint8_t> yuy2(static_cast<size_t>(width) * height * 2);
    qel::sim::RenderYuy2(yuy2.data(), width, height, counter);
    const std::vector<uint8_t> sent =
        qel::sim::RenderMjpeg(yuy2.data(), width, height, counter, qel::sim::MjpegFault::None, 80);
    EXPECT_GT(counter, 0u);
    EXPECT_TRUE(bytes == std::string(sent.begin(), sent.end()));
  }
  AppendExpectation(file, c, width, height);
}

INSTANTIATE_TEST_SUITE_P(FormatsSizesAndTurns, SnapshotTable, ::testing::ValuesIn(kCases));

TEST_F(SnapshotGraph, SnapshotsAroundMidnightGoIntoEachDaysFolder) {
  BuildPreview(kYuy2 * 12 + kSize320);
  BuildStill(kYuy2 * 12 + kSize640);
  ASSERT_NO_FATAL_FAILURE(Run());
  g_clock = At(2026, 12, 31, 23, 59, 45);
  ASSERT_EQ(TakePreviewSnapshot(renderer_.Get()), 0);
  EXPECT_EQ(renderer_->LastSnapshotFileName().rfind(Day(L"20261231") + L"\\", 0), 0u);
  g_clock = At(2026, 12, 31, 23, 59, 55);
  ASSERT_EQ(TakePreviewSnapshot(renderer_.Get()), 0);
  EXPECT_EQ(renderer_->LastSnapshotFileName().rfind(Day(L"20270101") + L"\\", 0), 0u);
  ASSERT_NO_FATAL_FAILURE(WaitForStillPin());
  ASSERT_EQ(TakeStillSnapshot(&still_, camera_.Get()), 0);
  EXPECT_EQ(still_.LastStillFileName().rfind(Day(L"20270101") + L"\\", 0), 0u);
  // Preview and still count apart, yet never share a file.
  EXPECT_NE(still_.LastStillFileName(), renderer_->LastSnapshotFileName());
}

TEST_F(SnapshotGraph, WithoutFramesBothRequestsTimeOutAndNameNothing) {
  BuildPreview(kYuy2 * 12 + kSize320);
  BuildStill(kYuy2 * 12 + kSize640);
  g_clock = At(2026, 11, 1, 9, 0, 0);
  // Stopped: no frame reaches the renderer and the trigger is refused.
  EXPECT_EQ(TakePreviewSnapshot(renderer_.Get(), 1000), kImageTimedOut);
  EXPECT_EQ(TakeStillSnapshot(&still_, camera_.Get(), 1000), kImageTimedOut);
  EXPECT_TRUE(renderer_->LastSnapshotFileName().empty());
  EXPECT_TRUE(still_.LastStillFileName().empty());
  EXPECT_FALSE(FileExists(Day(L"20261101")));
}

}  // namespace
