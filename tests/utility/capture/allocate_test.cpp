// Preallocation of the capture file through the capture graph builder (the stand-in in place of
// Wine's stub): the size in 64 bits, an existing file kept, a repeated call re-using its file, and
// a refusal shown and reported.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "allocate_capture_file.h"
#include "builder_stand_in.h"
#include "com_ptr.h"
#include "live_window.h"
#include "test_process.h"

using qel::dshow::ComPtr;
using qel::utility::AllocateCaptureFile;
using qel::utility::CaptureFileBytes;

namespace {

LONGLONG FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Answers the one message box that this process shows within the time, and keeps its texts.
class BoxAnswerer {
 public:
  BoxAnswerer()
      : m_thread([this] {
          HWND box = WaitForDialogOf(GetCurrentProcessId(), 20000);
          if (!box) return;
          m_caption = WindowText(box);
          const auto texts = StaticTexts(box);
          if (!texts.empty()) m_text = texts.front();
          m_buttons = ButtonIds(box);
          PressButton(box, IDOK);
          m_answered = true;
        }) {}
  ~BoxAnswerer() { Join(); }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  std::wstring m_caption, m_text;
  std::vector<int> m_buttons;
  std::atomic<bool> m_answered{false};

 private:
  std::thread m_thread;
};

class AllocateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override { ASSERT_TRUE(m_standIn.ok()); }

  capture_test::BuilderStandIn m_standIn;
  TempFolder m_temp;
  ComPtr<ICaptureGraphBuilder2> m_builder;
  qel::utility::CaptureFileNamer m_namer;
  std::wstring m_name;
};

TEST(CaptureFileBytes, MegabytesInSixtyFourBits) {
  const struct {
    int megabytes;
    ULONGLONG bytes;
  } cases[] = {{0, 0}, {1, 1048576ULL}, {4095, 4293918720ULL}, {4096, 4294967296ULL}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(CaptureFileBytes(c.megabytes), c.bytes) << c.megabytes;
}

TEST_F(AllocateTest, FourGigabytesPreallocateTwoToTheThirtySecondBytes) {
  const std::wstring path = m_temp.Path() + L"big.avi";
  ASSERT_EQ(AllocateCaptureFile(&m_builder, &m_name, &m_namer, path, 4096), S_OK);
  EXPECT_TRUE(m_builder) << "the builder was made for the call";
  EXPECT_EQ(m_name, path);
  EXPECT_EQ(FileSize(path), 4294967296LL);
  EXPECT_NE(m_standIn.Record().find("AllocCapFile=" + std::string(path.begin(), path.end()) +
                                    " 4294967296 hr=0"),
            std::string::npos)
      << m_standIn.Record();
  DeleteFileW(path.c_str());
}

// No file is ever deleted: an existing file of the name stays as it was, and the next free
// number of the name is allocated at the asked size.
TEST_F(AllocateTest, TheOldFileIsKeptAndTheNextFreeNumberHasTheAskedSize) {
  const std::wstring path = m_temp.Path() + L"old.avi";
  for (const wchar_t* existing : {L"old.avi", L"old001.avi"}) {
    HANDLE f = CreateFileW((m_temp.Path() + existing).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    LARGE_INTEGER big;
    big.QuadPart = 3 * 1048576;
    SetFilePointerEx(f, big, nullptr, FILE_BEGIN);
    SetEndOfFile(f);
    CloseHandle(f);
  }
  std::wstring allocated;
  ASSERT_EQ(AllocateCaptureFile(&m_builder, &m_name, &m_namer, path, 1, &allocated), S_OK);
  EXPECT_EQ(m_name, path) << "the set name is what later captures are named after";
  EXPECT_EQ(allocated, m_temp.Path() + L"old002.avi");
  EXPECT_EQ(FileSize(path), 3 * 1048576LL) << "the old file was touched";
  EXPECT_EQ(FileSize(m_temp.Path() + L"old001.avi"), 3 * 1048576LL);
  EXPECT_EQ(FileSize(allocated), 1048576LL);
}

// A second call with the name before any capture sizes the file the first made, so no file of
// zeros is left that nothing records into; once a capture has taken it, the next call takes a
// number of its own. An earlier run's file stays out of it either way.
TEST_F(AllocateTest, ARepeatedCallReusesTheFileNoCaptureHasTaken) {
  const struct {
    const wchar_t* name;
    bool earlierFile;
    const wchar_t* first;
    const wchar_t* afterCapture;
  } cases[] = {{L"clip.avi", false, L"clip.avi", L"clip001.avi"},
               {L"kept.avi", true, L"kept001.avi", L"kept002.avi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    const std::wstring path = m_temp.Path() + c.name;
    if (c.earlierFile) {
      HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(f, INVALID_HANDLE_VALUE);
      CloseHandle(f);
    }
    std::wstring first, second, third;
    ASSERT_EQ(AllocateCaptureFile(&m_builder, &m_name, &m_namer, path, 2, &first), S_OK);
    ASSERT_EQ(AllocateCaptureFile(&m_builder, &m_name, &m_namer, path, 1, &second), S_OK);
    EXPECT_EQ(first, m_temp.Path() + c.first);
    EXPECT_EQ(second, first) << "a second file was preallocated";
    EXPECT_EQ(FileSize(second), 1048576LL) << "the second call's size";
    EXPECT_EQ(FileSize(m_temp.Path() + c.afterCapture), -1);
    if (c.earlierFile) {
      EXPECT_EQ(FileSize(path), 0) << "the earlier file was touched";
    }
    // A capture records into it; the next call leaves it to that recording.
    EXPECT_EQ(m_namer.Choose(qel::utility::CaptureFileKind::kAvi, path, m_temp.Path()), first);
    ASSERT_EQ(AllocateCaptureFile(&m_builder, &m_name, &m_namer, path, 1, &third), S_OK);
    EXPECT_EQ(third, m_temp.Path() + c.afterCapture);
    EXPECT_EQ(FileSize(first), 1048576LL);
  }
}

TEST_F(AllocateTest, ARefusalShowsTheBoxReturnsTheFailureAndKeepsTheName) {
  const struct {
    const wchar_t* file;
    int megabytes;
  } cases[] = {{L"no such folder\\x.avi", 8}, {L"negative.avi", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.file)));
    const std::wstring path = m_temp.Path() + c.file;
    BoxAnswerer box;
    const HRESULT hr = AllocateCaptureFile(&m_builder, &m_name, &m_namer, path, c.megabytes);
    box.Join();
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(m_name, path);
    ASSERT_TRUE(box.m_answered.load()) << "no message box";
    EXPECT_EQ(box.m_caption, L"Failed to allocate capture file space");
    EXPECT_EQ(box.m_text, L"ERROR");
    EXPECT_EQ(box.m_buttons, std::vector<int>{IDOK});
  }
  EXPECT_EQ(FileSize(m_temp.Path() + L"negative.avi"), -1) << "a refused size made a file";
}

TEST(BuilderStandIn, GivesTheBuildersKeyBackAsItWas) {
  const std::wstring before = capture_test::BuilderServer();
  {
    capture_test::BuilderStandIn standIn;
    ASSERT_TRUE(standIn.ok());
    EXPECT_NE(capture_test::BuilderServer().find(L"simcapgraph.dll"), std::wstring::npos);
  }
  EXPECT_EQ(capture_test::BuilderServer(), before);
}

}  // namespace
