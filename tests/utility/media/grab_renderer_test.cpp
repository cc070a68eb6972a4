// The preview renderer driven directly with samples on a window of the test: formats it refuses,
// pictures drawn upright or turned for YUY2, RGB24 and MJPEG, samples it skips, the window it
// draws into and resizes, snapshots and their time-outs, and the frame-rate count.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "com_ptr.h"
#include "frame_image.h"
#include "frame_rate.h"
#include "grab_renderer.h"
#include "media_fixture.h"
#include "media_types.h"
#include "snapshot_folder.h"
#include "take_snapshot.h"

using namespace qel::utility;
using namespace media_test;
using qel::dshow::ComPtr;
using qel::dshow::MediaType;

namespace {

// Differs from the 32x32 test windows, so a window that took the frame size is told apart from one
// left alone.
constexpr int kWidth = 96, kHeight = 64;

// The constructor reports through hr; the check records a failure but the renderer is still
// returned.
ComPtr<CGrabRenderer> MakeRenderer(HWND window) {
  HRESULT hr = S_OK;
  ComPtr<CGrabRenderer> renderer(new CGrabRenderer(window, &hr));
  EXPECT_EQ(hr, S_OK);
  return renderer;
}

std::vector<uint8_t> FrameOf(Subtype subtype, int width, int height) {
  switch (subtype) {
    case Subtype::kYuy2: return QuadrantYuy2(width, height);
    case Subtype::kRgb24: return QuadrantRgb24(width, height);
    case Subtype::kMjpg: return QuadrantJpeg(width, height);
    // Subtypes without a quadrant pattern get a flat frame of two bytes a pixel, all 0x80.
    default: return std::vector<uint8_t>(static_cast<size_t>(width) * height * 2, 0x80);
  }
}

// length may be less than the buffer, which sends a truncated sample of the same frame.
HRESULT Render(CGrabRenderer* renderer, const std::vector<uint8_t>& bytes, size_t length) {
  auto sample = NewSample(bytes, length);
  return renderer->DoRenderSample(sample.get());
}

HRESULT Render(CGrabRenderer* renderer, const std::vector<uint8_t>& bytes) {
  return Render(renderer, bytes, bytes.size());
}

// A frame of one grey all over, to tell "drawn again" from "kept".
std::vector<uint8_t> FlatYuy2(int width, int height, uint8_t luma) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2, 128);
  for (size_t i = 0; i < frame.size(); i += 2) frame[i] = luma;
  return frame;
}

struct TypeCase {
  const char* what;
  MediaType type;
  HRESULT expected;
};

// Any video subtype passes, I420 included, while sizes that are zero, negative, top-down or too
// large give VFW_E_INVALIDMEDIATYPE, as does an audio major type. A wave format or a format block
// of only 40 bytes gives E_INVALIDARG instead.
TEST(GrabRendererFormats, RefusesWhatItCannotDrawAndAcceptsAnyVideoSubtype) {
  auto renderer = MakeRenderer(nullptr);
  std::vector<TypeCase> cases;
  cases.push_back({"YUY2", VideoType(Subtype::kYuy2, 640, 480), S_OK});
  cases.push_back({"MJPG", VideoType(Subtype::kMjpg, 2592, 1944), S_OK});
  cases.push_back({"I420", VideoType(Subtype::kI420, 320, 240), S_OK});
  cases.push_back({"zero width", VideoType(Subtype::kYuy2, 0, 480), VFW_E_INVALIDMEDIATYPE});
  cases.push_back({"negative width", VideoType(Subtype::kYuy2, -640, 480), VFW_E_INVALIDMEDIATYPE});
  cases.push_back({"top-down", VideoType(Subtype::kRgb24, 640, -480), VFW_E_INVALIDMEDIATYPE});
  cases.push_back({"huge", VideoType(Subtype::kYuy2, 100000, 480), VFW_E_INVALIDMEDIATYPE});
  cases.push_back({"huge height", VideoType(Subtype::kYuy2, 640, 9000), VFW_E_INVALIDMEDIATYPE});
  MediaType audio = VideoType(Subtype::kYuy2, 640, 480);
  audio->majortype = MEDIATYPE_Audio;
  cases.push_back({"audio", audio, VFW_E_INVALIDMEDIATYPE});
  MediaType wave = VideoType(Subtype::kYuy2, 640, 480);
  wave->formattype = FORMAT_WaveFormatEx;
  cases.push_back({"wave format", wave, E_INVALIDARG});
  MediaType shortBlock = VideoType(Subtype::kYuy2, 640, 480);
  shortBlock->cbFormat = 40;
  cases.push_back({"short format block", shortBlock, E_INVALIDARG});
  for (TypeCase& c : cases) {
    EXPECT_EQ(renderer->CheckMediaType(c.type.Get()), c.expected) << c.what;
    // For refused types SetMediaType must return the same code as CheckMediaType; accepted ones
    // are only checked, never set.
    if (c.expected != S_OK) {
      EXPECT_EQ(renderer->SetMediaType(c.type.Get()), c.expected) << c.what;
    }
  }
  EXPECT_EQ(renderer->CheckMediaType(nullptr), E_POINTER);
  // Zero shows that none of the refused SetMediaType calls stored its size.
  EXPECT_EQ(renderer->Width(), 0);  // nothing refused was taken
}

struct DrawCase {
  Subtype subtype;
  int mirror;
  bool turned;
  int tolerance;
};

class GrabRendererDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(GrabRendererDrawing, DrawsTheFrameUprightOrTurned) {
  const DrawCase& c = GetParam();
  TestWindow window(32, 32);
  auto renderer = MakeRenderer(window.Get());
  ASSERT_EQ(renderer->SetMediaType(VideoType(c.subtype, kWidth, kHeight).Get()), S_OK);
  // Lets the window carry out the resize to the frame size that SetMediaType asked for before the
  // frame is drawn.
  TestWindow::Pump();
  renderer->SetMirrorMode(c.mirror);
  ASSERT_EQ(Render(renderer.Get(), FrameOf(c.subtype, kWidth, kHeight)), S_OK);
  const Picture shown = ReadWindow(window.Get());
  ASSERT_EQ(shown.width, kWidth);  // the window took the frame size
  ASSERT_EQ(shown.height, kHeight);
  // Mirror mode 2 turns the picture; the MJPEG cases get a tolerance of 8 against 2 for the
  // uncompressed ones.
  if (c.turned) {
    ExpectTurned(shown, c.tolerance);
  } else {
    ExpectUpright(shown, c.tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Subtypes, GrabRendererDrawing,
    ::testing::Values(DrawCase{Subtype::kYuy2, 0, false, 2}, DrawCase{Subtype::kYuy2, 2, true, 2},
                      DrawCase{Subtype::kRgb24, 0, false, 2}, DrawCase{Subtype::kRgb24, 2, true, 2},
                      DrawCase{Subtype::kMjpg, 0, false, 8}, DrawCase{Subtype::kMjpg, 2, true, 8},
                      // Modes other than 2 are no mirroring.
                      DrawCase{Subtype::kYuy2, 1, false, 2}));

TEST(GrabRendererSkips, SamplesShorterThanTheFormatAndMjpegOfAnotherSize) {
  TestWindow window(kWidth, kHeight);
  auto renderer = MakeRenderer(window.Get());
  ASSERT_EQ(renderer->SetMediaType(VideoType(Subtype::kYuy2, kWidth, kHeight).Get()), S_OK);
  ASSERT_EQ(Render(renderer.Get(), QuadrantYuy2(kWidth, kHeight)), S_OK);
  // A flat bright frame: had it been drawn, it would have wiped out the quadrants the check below
  // looks for.
  const std::vector<uint8_t> flat = FlatYuy2(kWidth, kHeight, 235);
  EXPECT_EQ(Render(renderer.Get(), flat, flat.size() - 1), S_OK);
  ExpectUpright(ReadWindow(window.Get()), 2);  // the short frame was not drawn

  ASSERT_EQ(renderer->SetMediaType(VideoType(Subtype::kMjpg, kWidth, kHeight).Get()), S_OK);
  ASSERT_EQ(Render(renderer.Get(), QuadrantJpeg(kWidth, kHeight)), S_OK);
  // A JPEG that decodes to half the format's size returns S_OK but is not drawn, and neither is
  // the truncated one after it, so the full-size quadrants stay.
  EXPECT_EQ(Render(renderer.Get(), QuadrantJpeg(kWidth / 2, kHeight / 2)), S_OK);
  const std::vector<uint8_t> jpeg = QuadrantJpeg(kWidth, kHeight);
  EXPECT_EQ(Render(renderer.Get(), jpeg, jpeg.size() / 2), S_OK);  // truncated
  ExpectUpright(ReadWindow(window.Get()), 8);

  ASSERT_EQ(renderer->SetMediaType(VideoType(Subtype::kRgb24, kWidth, kHeight).Get()), S_OK);
  const std::vector<uint8_t> rgb = QuadrantRgb24(kWidth, kHeight);
  // Only the S_OK result of the short RGB24 sample is checked.
  EXPECT_EQ(Render(renderer.Get(), rgb, rgb.size() - 1), S_OK);
}

TEST(GrabRendererWindow, AMoveAskedFromAnotherThreadDoesNotWaitForTheWindowsThread) {
  TestWindow window(32, 32);
  auto renderer = MakeRenderer(window.Get());
  // This thread does not pump while it waits: a synchronous cross-thread move would hang here.
  UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HRESULT hr = E_FAIL;
  // The window belongs to this thread, so SetMediaType on another thread must ask for the move
  // without waiting for it.
  std::thread other([&] {
    hr = renderer->SetMediaType(VideoType(Subtype::kYuy2, kWidth, kHeight).Get());
    SetEvent(done.Get());
  });
  const DWORD waited = WaitForSingleObject(done.Get(), 20000);
  if (waited != WAIT_OBJECT_0) {
    other.detach();  // stuck in the move: nothing to join
    FAIL() << "SetMediaType waited for the window's thread";
  }
  other.join();
  EXPECT_EQ(hr, S_OK);
  // The move reaches the window through this thread's messages, so this pumps and polls for up to
  // about a second.
  for (int i = 0; i < 50; ++i) {
    TestWindow::Pump();
    RECT r{};
    GetWindowRect(window.Get(), &r);
    if (r.right - r.left == kWidth && r.bottom - r.top == kHeight) return;
    Sleep(20);
  }
  ADD_FAILURE() << "the window never took the frame size";
}

class GrabRendererSnapshots : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // The preview counter starts at 0, so the first name in every test is Snapshot000000.
    SetNextSnapshotNumber(SnapshotCounter::kPreview, 0);
  }
  // The dated folder under the pictures folder, where preview snapshots are saved.
  std::wstring Day() const { return Pictures() + L"\\" + DateFolderName(); }
};

TEST_F(GrabRendererSnapshots, ARequestIsAnsweredByTheNextFrameEvenWithoutAWindow) {
  auto renderer = MakeRenderer(nullptr);
  ASSERT_EQ(renderer->SetMediaType(VideoType(Subtype::kYuy2, kWidth, kHeight).Get()), S_OK);
  renderer->SetSnapshotFormat(2);
  // The ticket ties the answer to this request; the next rendered sample answers it and saves it,
  // with no window needed.
  const int32_t ticket = renderer->RequestSnapshot();
  ASSERT_EQ(Render(renderer.Get(), QuadrantYuy2(kWidth, kHeight)), S_OK);
  int32_t result = -100;
  ASSERT_TRUE(renderer->SnapshotAnswered(ticket, &result));
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(renderer->SnapshotPending());
  EXPECT_EQ(renderer->LastSnapshotFileName(), Day() + L"\\Snapshot000000.png");
  const Picture saved = ReadImageFile(renderer->LastSnapshotFileName());
  ASSERT_EQ(saved.width, kWidth);
  ExpectUpright(saved, 2);
}

// Frames every few milliseconds from a thread of their own, as a streaming thread would.
class FrameFeeder {
 public:
  // The frame is captured by value, so the thread keeps its own copy. The renderer must outlive
  // the feeder, which holds here because each test declares the feeder after the renderer.
  FrameFeeder(CGrabRenderer* renderer, std::vector<uint8_t> frame)
      : thread_([this, renderer, frame] {
          while (!stop_.load()) {
            Render(renderer, frame);
            Sleep(10);
          }
        }) {}
  // Stops the loop and joins, so no sample reaches the renderer once the feeder is gone.
  ~FrameFeeder() {
    stop_.store(true);
    thread_.join();
  }

 private:
  // Declared before thread_, so it is initialised before the thread that reads it starts.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(GrabRendererSnapshots, TakePreviewSnapshotSavesTheRequestedFormatAndTurn) {
  auto renderer = MakeRenderer(nullptr);
  ASSERT_EQ(renderer->SetMediaType(VideoType(Subtype::kRgb24, kWidth, kHeight).Get()), S_OK);
  // Mirror 2 turns the saved picture, format 0 gives bmp and upscale 1 saves it at 1600x1200.
  renderer->SetMirrorMode(2);
  renderer->SetSnapshotFormat(0);
  renderer->SetUpscaleType(1);
  FrameFeeder feeder(renderer.Get(), QuadrantRgb24(kWidth, kHeight));
  ASSERT_EQ(TakePreviewSnapshot(renderer.Get()), 0);
  EXPECT_EQ(renderer->LastSnapshotFileName(), Day() + L"\\Snapshot000000.bmp");
  const Picture saved = ReadImageFile(renderer->LastSnapshotFileName());
  ASSERT_EQ(saved.width, 1600);
  ASSERT_EQ(saved.height, 1200);
  ExpectTurned(saved, 4);
  // The counter has moved on by one, so the second snapshot gets 000001.
  ASSERT_EQ(TakePreviewSnapshot(renderer.Get()), 0);
  EXPECT_EQ(renderer->LastSnapshotFileName(), Day() + L"\\Snapshot000001.bmp");
}

TEST_F(GrabRendererSnapshots, ATimeOutFailsNamesNothingAndTheNextFrameAnswersIt) {
  auto renderer = MakeRenderer(nullptr);
  ASSERT_EQ(renderer->SetMediaType(VideoType(Subtype::kYuy2, kWidth, kHeight).Get()), S_OK);
  // With no frame fed, the 200 ms wait runs out; the request stays pending rather than being
  // dropped.
  EXPECT_EQ(TakePreviewSnapshot(renderer.Get(), 200), kImageTimedOut);
  EXPECT_TRUE(renderer->LastSnapshotFileName().empty());
  EXPECT_TRUE(FilesIn(Day()).empty());
  EXPECT_TRUE(renderer->SnapshotPending());
  ASSERT_EQ(Render(renderer.Get(), QuadrantYuy2(kWidth, kHeight)), S_OK);
  // Format 1, the renderer's default, gives jpg; the pending request was answered by this frame
  // even though its caller had already given up.
  EXPECT_EQ(renderer->LastSnapshotFileName(), Day() + L"\\Snapshot000000.jpg");
}

TEST_F(GrabRendererSnapshots, AnEarlierAnswerNeverAnswersALaterRequest) {
  auto renderer = MakeRenderer(nullptr);
  ASSERT_EQ(renderer->SetMediaType(VideoType(Subtype::kYuy2, kWidth, kHeight).Get()), S_OK);
  // The first request is answered by the frame below, and that answer must not satisfy the wait
  // that follows.
  const int32_t first = renderer->RequestSnapshot();
  ASSERT_EQ(Render(renderer.Get(), QuadrantYuy2(kWidth, kHeight)), S_OK);  // sets the event
  EXPECT_TRUE(renderer->SnapshotAnswered(first, nullptr));
  EXPECT_EQ(TakePreviewSnapshot(renderer.Get(), 200), kImageTimedOut);
  // The only file is the first request's; the timed-out call saved nothing.
  EXPECT_EQ(FilesIn(Day()).size(), 1u);
}

TEST_F(GrabRendererSnapshots, AFailedSaveIsReportedAndKeepsTheEarlierName) {
  auto renderer = MakeRenderer(nullptr);
  ASSERT_EQ(renderer->SetMediaType(VideoType(Subtype::kYuy2, kWidth, kHeight).Get()), S_OK);
  FrameFeeder feeder(renderer.Get(), QuadrantYuy2(kWidth, kHeight));
  ASSERT_EQ(TakePreviewSnapshot(renderer.Get()), 0);
  const std::wstring first = renderer->LastSnapshotFileName();
  // The day's folder cannot be made where a file stands: point the pictures folder at one.
  const std::wstring blocked = Pictures() + L"\\blocked";
  ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
  // The temporary handle closes at once, but the file stays where the day's folder would have to
  // be made.
  UniqueHandle(CreateFileW((blocked + L"\\" + DateFolderName()).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr));
  PointPicturesAt(blocked);
  EXPECT_EQ(TakePreviewSnapshot(renderer.Get()), kImageWriteFailed);
  EXPECT_EQ(renderer->LastSnapshotFileName(), first);
}

// The default is 1, and a refused value leaves the earlier 2 in place.
TEST(GrabRendererSettings, ASnapshotFormatOutsideZeroToTwoIsRefused) {
  auto renderer = MakeRenderer(nullptr);
  EXPECT_EQ(renderer->SnapshotFormat(), 1);
  EXPECT_TRUE(renderer->SetSnapshotFormat(2));
  EXPECT_FALSE(renderer->SetSnapshotFormat(3));
  EXPECT_FALSE(renderer->SetSnapshotFormat(-1));
  EXPECT_EQ(renderer->SnapshotFormat(), 2);
}

TEST(GrabRendererSettings, NoRendererIsNoSource) {
  // Without a renderer there is nothing to wait for, so the 10 ms bound is never used.
  EXPECT_EQ(TakePreviewSnapshot(nullptr, 10), kImageNoSource);
}

TEST(CountFrame, MeasuresWholeIntervalsWithoutTheClosingFrame) {
  // Counting state is reached through free functions rather than a renderer, so it is reset at
  // both ends of the test.
  ResetFrameCounting();
  int32_t fps = 0;
  CountFrame(5000, &fps);  // starts the interval only
  // 30 frames from 5033 to 5990, none of them a whole second after 5000, so no rate is given yet.
  for (uint32_t t = 5033; t <= 5990; t += 33) CountFrame(t, &fps);
  EXPECT_EQ(fps, 0);
  // 1010 ms counts as one whole second, so the rate is 30 / 1; the closing frame is not counted
  // but starts the next interval.
  CountFrame(6010, &fps);  // closes it: 30 frames in 1010 ms
  EXPECT_EQ(fps, 30);
  // Counted in the interval that 6010 started.
  CountFrame(6500, &fps);
  CountFrame(9100, &fps);  // one frame over 3090 ms: 1 / 3 is 0
  EXPECT_EQ(fps, 0);
  for (int i = 0; i < 60; ++i) CountFrame(9200 + i, &fps);
  // Closes the interval begun at 9100: 2100 ms is two whole seconds, so the rate is 60 / 2.
  CountFrame(11200, &fps);  // 60 frames over 2100 ms
  EXPECT_EQ(fps, 30);
  ResetFrameCounting();
}

TEST(CountFrame, TheRendererCountsOnlyWhenAskedAndOnlyDrawnFrames) {
  ResetFrameCounting();
  auto renderer = MakeRenderer(nullptr);
  ASSERT_EQ(renderer->SetMediaType(VideoType(Subtype::kYuy2, 16, 16).Get()), S_OK);
  const std::vector<uint8_t> frame = QuadrantYuy2(16, 16);
  for (int i = 0; i < 3; ++i) Render(renderer.Get(), frame);
  Sleep(1100);
  Render(renderer.Get(), frame);
  // Counting was off, so none of the drawn frames reached the count.
  EXPECT_EQ(renderer->FramesPerSecond(), 0);  // counting was off
  renderer->SetFrameRateCounting(1);
  Render(renderer.Get(), frame);  // starts the interval
  for (int i = 0; i < 5; ++i) Render(renderer.Get(), frame);
  // Ten bytes is short of the 16x16 format, so these samples are not drawn and so not counted.
  for (int i = 0; i < 5; ++i) Render(renderer.Get(), frame, 10);  // short: not counted
  Sleep(1100);
  Render(renderer.Get(), frame);
  EXPECT_GE(renderer->FramesPerSecond(), 1);  // 5 over one interval of 1 to 2 s
  EXPECT_LE(renderer->FramesPerSecond(), 5);
  ResetFrameCounting();
}

}  // namespace
