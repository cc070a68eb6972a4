// The VGA build's snapshot pieces: the frame's conversion into padded bottom-up rows (never read
// past the frame), the file names, the numbering that skips a taken name, the whole save with the
// pictures folder redirected, and the worker thread that saves what the streaming thread hands it.
#include <gtest/gtest.h>

#include <windows.h>
#include <gdiplus.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "file_search.h"
#include "guarded_buffer.h"
#include "shell_redirect.h"
#include "snapshot_jpeg.h"
#include "snapshot_save.h"
#include "snapshot_worker.h"
#include "test_process.h"
#include "unique_handle.h"
#include "yuy2_to_rgb.h"

using namespace tandro;

namespace {

// A YUY2 frame whose bytes differ from pixel to pixel and row to row.
std::vector<uint8_t> TestFrame(int width, int height) {
  std::vector<uint8_t> f(static_cast<size_t>(width) * height * 2);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(16 + (i * 37 + i / 7) % 220);
  return f;
}

// ---- conversion ----

class Conversion : public ::testing::TestWithParam<int> {};

// Every width, multiples of 16 or not, lands in rows padded to 4 bytes, the frame's top row last,
// each pixel as the reference pair converter gives it and the padding zero; the frame ends at a
// guard page, so a read past it would fault.
TEST_P(Conversion, RowsArePaddedBottomUpAndMatchThePairConverter) {
  const int width = GetParam(), height = 5;
  const std::vector<uint8_t> frame = TestFrame(width, height);
  GuardedBuffer guarded(frame.size(), GuardedBuffer::Edge::kTail);
  std::memcpy(guarded.data(), frame.data(), frame.size());

  SnapshotPicture picture;
  ASSERT_TRUE(ConvertSnapshotFrame(guarded.data(), frame.size(), width, height, &picture));
  ASSERT_EQ(picture.Width(), width);
  ASSERT_EQ(picture.Height(), height);
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  ASSERT_EQ(picture.Stride(), stride);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(picture.Data()) % 16, 0u);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = picture.Data() + stride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; x += 2) {
      const uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 2];
      const Rgb24Pair want = Yuy2PairToRgb(p[0], p[1], p[2], p[3]);
      const uint8_t* got = row + x * 3;
      ASSERT_EQ(std::vector<uint8_t>(got, got + 6),
                (std::vector<uint8_t>{want.b0, want.g0, want.r0, want.b1, want.g1, want.r1}))
          << "row " << y << " pixel " << x;
    }
    for (size_t pad = static_cast<size_t>(width) * 3; pad < stride; ++pad)
      EXPECT_EQ(row[pad], 0) << "row " << y << " pad byte " << pad;
  }
  EXPECT_TRUE(guarded.Intact());
}

INSTANTIATE_TEST_SUITE_P(Widths, Conversion, ::testing::Values(2, 6, 16, 18, 170, 176, 642, 640));

TEST(ConversionRefusal, AShortFrameAnOddWidthOrAnEmptySizeIsNotConverted) {
  const std::vector<uint8_t> frame = TestFrame(16, 4);
  struct Case {
    size_t bytes;
    int width, height;
  } cases[] = {{frame.size() - 1, 16, 4},
               {frame.size(), 15, 4},
               {frame.size(), 0, 4},
               {frame.size(), 16, 0},
               {frame.size(), -16, 4}};
  for (const Case& c : cases) {
    SnapshotPicture picture;
    EXPECT_FALSE(ConvertSnapshotFrame(frame.data(), c.bytes, c.width, c.height, &picture))
        << c.bytes << " bytes " << c.width << "x" << c.height;
    EXPECT_EQ(picture.Data(), nullptr);
  }
}

// ---- names ----

TEST(SnapshotNames, AtLeastThreeDigitsAndNeverCut) {
  struct Case {
    int32_t number;
    const wchar_t* name;
  } cases[] = {{0, L"C:\\p\\Snapshot000."},
               {7, L"C:\\p\\Snapshot007."},
               {999, L"C:\\p\\Snapshot999."},
               {1000, L"C:\\p\\Snapshot1000."}};
  for (const Case& c : cases) {
    std::wstring prefix;
    ASSERT_TRUE(SnapshotPrefix(L"C:\\p", c.number, &prefix)) << c.number;
    EXPECT_EQ(prefix, c.name);
  }
  // "\Snapshot000." takes 13 characters, "jpg" 3 and the NUL 1 of the 260.
  std::wstring prefix = L"unchanged";
  EXPECT_TRUE(SnapshotPrefix(std::wstring(243, L'a'), 0, &prefix));
  EXPECT_EQ(prefix.size(), 256u);
  prefix = L"unchanged";
  EXPECT_FALSE(SnapshotPrefix(std::wstring(244, L'a'), 0, &prefix));
  EXPECT_FALSE(SnapshotPrefix(std::wstring(243, L'a'), 1000, &prefix));
  EXPECT_EQ(prefix, L"unchanged");
}

// ---- saving ----

class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    if (ok_) Gdiplus::GdiplusShutdown(token_);
  }
  bool ok() const { return ok_; }

 private:
  ULONG_PTR token_ = 0;
  bool ok_ = false;
};

std::string Contents(const std::wstring& path) { return ReadWholeFile(path); }

void WriteText(const std::wstring& path, const std::string& text) {
  UniqueHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(f.Valid()) << GetLastError();
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(f.Get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
}

// A folder (with its parents) under base whose path is exactly `length` characters long.
std::wstring MakeFolderOfLength(const std::wstring& base, size_t length) {
  std::wstring path = base;
  while (length - path.size() > 101) path += L"\\" + std::wstring(100, L'x');
  const size_t rest = length - path.size();
  path += rest >= 2 ? L"\\" + std::wstring(rest - 1, L'y') : std::wstring(rest, L'y');
  for (size_t at = path.find(L'\\', base.size()); at != std::wstring::npos;
       at = path.find(L'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

class SnapshotSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdiplus.ok());
    ASSERT_TRUE(ConvertSnapshotFrame(frame.yuy2.data(), frame.yuy2.size(), 32, 16, &picture));
    opened.clear();
  }
  // The folder without its trailing backslash.
  std::wstring Folder() const { return temp.Path().substr(0, temp.Path().size() - 1); }
  static bool Record(const std::wstring& name) {
    opened.push_back(name);
    return true;
  }

  GdiplusSession gdiplus;
  TempFolder temp;
  SnapshotFrame frame{TestFrame(32, 16), 32, 16, 0};
  SnapshotPicture picture;
  static std::vector<std::wstring> opened;
};

std::vector<std::wstring> SnapshotSave::opened;

TEST_F(SnapshotSave, ATakenNumberIsSkippedAndItsFileLeftAlone) {
  WriteText(temp.Path() + L"Snapshot001.jpg", "not ours");
  int32_t next = 0;
  std::wstring name;
  ASSERT_EQ(SaveNextFreeSnapshot(Folder(), &next, picture, 0, &name), kSnapshotSaved);
  EXPECT_EQ(name, temp.Path() + L"Snapshot000.jpg");
  EXPECT_EQ(next, 1);
  ASSERT_EQ(SaveNextFreeSnapshot(Folder(), &next, picture, 0, &name), kSnapshotSaved);
  EXPECT_EQ(name, temp.Path() + L"Snapshot002.jpg");
  EXPECT_EQ(next, 3);
  EXPECT_EQ(Contents(temp.Path() + L"Snapshot001.jpg"), "not ours");
  // The files written are JPEGs.
  const std::string jpeg = Contents(name);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(static_cast<uint8_t>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(jpeg[1]), 0xD8);
}

TEST_F(SnapshotSave, AFolderThatCannotBeWrittenUsesTheNumberAndNamesNoFile) {
  int32_t next = 4;
  std::wstring name = L"stale";
  EXPECT_EQ(SaveNextFreeSnapshot(Folder() + L"\\missing", &next, picture, 0, &name),
            kSnapshotWriteFailed);
  EXPECT_EQ(name, L"");
  EXPECT_EQ(next, 5);
  EXPECT_FALSE(PathExists(temp.Path() + L"missing\\Snapshot004.jpg"));
}

TEST_F(SnapshotSave, TheWholeSaveWritesIntoThePicturesFolderAndOpensThatFile) {
  ScopedShellFolder pictures(CSIDL_MYPICTURES, Folder());
  int32_t next = 0;
  ASSERT_EQ(SaveSnapshotFromCapture(frame, &next, Record), kSnapshotSaved);
  ASSERT_EQ(SaveSnapshotFromCapture(frame, &next, Record), kSnapshotSaved);
  EXPECT_EQ(opened, (std::vector<std::wstring>{temp.Path() + L"Snapshot000.jpg",
                                               temp.Path() + L"Snapshot001.jpg"}));
  EXPECT_TRUE(PathExists(temp.Path() + L"Snapshot001.jpg"));
}

// Each way a snapshot cannot be saved opens nothing and leaves no file.
TEST_F(SnapshotSave, ASnapshotThatIsNotSavedOpensNothing) {
  const std::wstring missing = Folder() + L"\\gone";
  // "\Snapshot000.jpg" and the NUL take 17 of the 260 characters: 244 leave too little.
  const std::wstring longFolder = MakeFolderOfLength(Folder(), 244);
  ASSERT_EQ(longFolder.size(), 244u);
  ASSERT_NE(GetFileAttributesW(longFolder.c_str()), INVALID_FILE_ATTRIBUTES) << GetLastError();

  struct Case {
    const char* what;
    std::wstring folder;
    SnapshotFrame frame;
  } cases[] = {
      {"pictures folder missing", missing, frame},
      {"pictures path too long", longFolder, frame},
      {"frame shorter than its size", Folder(), SnapshotFrame{TestFrame(32, 15), 32, 16, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedShellFolder pictures(CSIDL_MYPICTURES, c.folder);
    int32_t next = 0;
    EXPECT_NE(SaveSnapshotFromCapture(c.frame, &next, Record), kSnapshotSaved);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(PathExists(c.folder + L"\\Snapshot000.jpg"));
  }
}

// ---- the worker ----

struct SaveLog {
  std::atomic<int> saves{0};
  std::atomic<int> notSta{0};
  std::atomic<DWORD> thread{0};
  std::vector<int32_t> widths;  // in save order; written by the worker only
  UniqueHandle release{CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  UniqueHandle entered{CreateEventW(nullptr, FALSE, FALSE, nullptr)};

  SnapshotWorker::Save Saver() {
    return [this](const SnapshotFrame& f) {
      SetEvent(entered.Get());
      WaitForSingleObject(release.Get(), 10000);
      // A single-threaded apartment refuses to become a multithreaded one.
      const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (hr != RPC_E_CHANGED_MODE) {
        ++notSta;
        if (SUCCEEDED(hr)) CoUninitialize();
      }
      thread = GetCurrentThreadId();
      widths.push_back(f.width);
      ++saves;
    };
  }
};

SnapshotFrame Frame(int32_t width) { return SnapshotFrame{{}, width, 2, 0}; }

TEST(SnapshotWorkerTest, SavesOnItsOwnSingleThreadedApartmentThreadAndFinishWaitsForIt) {
  SaveLog log;
  SnapshotWorker worker(log.Saver());
  worker.Finish();  // nothing ran yet
  ASSERT_TRUE(worker.Submit(Frame(2)));
  worker.Finish();
  EXPECT_EQ(log.saves, 1);
  EXPECT_EQ(log.notSta, 0);
  EXPECT_NE(log.thread, GetCurrentThreadId());
  // A finished worker takes frames again.
  ASSERT_TRUE(worker.Submit(Frame(4)));
  worker.Finish();
  EXPECT_EQ(log.widths, (std::vector<int32_t>{2, 4}));
}

// While one frame is saved one more waits; a further one is refused (its request stays with the
// pin), and everything taken is saved, in order.
TEST(SnapshotWorkerTest, AFrameHandedOverDuringASaveIsSavedAfterIt) {
  SaveLog log;
  ResetEvent(log.release.Get());
  SnapshotWorker worker(log.Saver());
  ASSERT_TRUE(worker.Submit(Frame(2)));
  ASSERT_EQ(WaitForSingleObject(log.entered.Get(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(worker.HasRoom());
  ASSERT_TRUE(worker.Submit(Frame(4)));
  EXPECT_FALSE(worker.HasRoom());
  EXPECT_FALSE(worker.Submit(Frame(6)));
  SetEvent(log.release.Get());
  worker.Finish();
  EXPECT_EQ(log.widths, (std::vector<int32_t>{2, 4}));
  EXPECT_TRUE(worker.HasRoom());
}

TEST(SnapshotWorkerTest, DestroyingTheWorkerSavesWhatItWasHanded) {
  SaveLog log;
  {
    SnapshotWorker worker(log.Saver());
    ASSERT_TRUE(worker.Submit(Frame(8)));
  }
  EXPECT_EQ(log.saves, 1);
}

}  // namespace
