// The launcher's argument scan, installer parameters, free-space rule, installer search and
// automatic confirmation.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "free_space.h"
#include "installer_search.h"
#include "run_installer.h"
#include "setup_options.h"
#include "test_process.h"

namespace {

// One argument vector, with the silent count, uninstall flag and lower-cased -f2 argument that
// ScanSetupArguments should produce for it.
struct ScanCase {
  std::vector<std::wstring> arguments;
  int silent;
  bool uninstall;
  std::wstring logArgument;
};

// Options are found as substrings of the lower-cased arguments: /S, -s and -silent all set silent,
// while -x and /X64 set uninstall. The -f2 argument is kept whole but lower-cased.
TEST(SetupArguments, OptionsAreSubstringsOfLowerCasedArguments) {
  const ScanCase cases[] = {
      {{L"setup.exe"}, 0, false, L""},
      {{L"setup.exe", L"-s"}, 1, false, L""},
      {{L"setup.exe", L"/S"}, 1, false, L""},
      {{L"setup.exe", L"-silent"}, 1, false, L""},
      {{L"setup.exe", L"-f2C:\\Logs\\A.log"}, 0, false, L"-f2c:\\logs\\a.log"},
      {{L"setup.exe", L"-s", L"-f2c:\\my logs\\x.log"}, 1, false, L"-f2c:\\my logs\\x.log"},
      {{L"setup.exe", L"log=-f2a", L"-f2b"}, 0, false, L"-f2b"},  // a later -f2 replaces
      {{L"setup.exe", L"-x"}, 0, true, L""},
      {{L"setup.exe", L"/X64"}, 0, true, L""},
      // Examination stops at the uninstall: the -s after it is not seen.
      {{L"setup.exe", L"/x", L"-s"}, 0, true, L""},
  };
  for (const ScanCase &c : cases) {
    const SetupOptions options = ScanSetupArguments(c.arguments);
    SCOPED_TRACE(testing::PrintToString(c.arguments.back()));
    EXPECT_EQ(options.silent, c.silent);
    EXPECT_EQ(options.uninstall, c.uninstall);
    EXPECT_EQ(options.logArgument, c.logArgument);
  }
}

// The single element is argv[0], the launcher's own path. It contains -x and -s yet selects
// nothing, so element 0 is never examined.
TEST(SetupArguments, LaunchersOwnPathSelectsNothing) {
  const SetupOptions options = ScanSetupArguments({L"C:\\tools-x64 -s\\Install.exe"});
  EXPECT_EQ(options.silent, 0);
  EXPECT_FALSE(options.uninstall);
  EXPECT_TRUE(options.logArgument.empty());
}

TEST(InstallerCall, ParametersAndShowStateFollowTheOptions) {
  const std::wstring temp = L"C:\\Temp Folder\\";
  SetupOptions uninstall;
  uninstall.uninstall = true;
  uninstall.silent = 1;
  SetupOptions normal;
  normal.logArgument = L"-f2c:\\x.log";  // ignored without -s
  SetupOptions silent;
  silent.silent = 1;
  SetupOptions silentLog = silent;
  silentLog.logArgument = L"-f2c:\\my logs\\x.log";
  struct Case {
    SetupOptions options;
    std::wstring parameters;
    bool shown;
  } cases[] = {
      {uninstall, L"-x ", true},
      {normal, L"", true},
      {silent, L"-s -f2\"C:\\Temp Folder\\test.log\"", false},
      {silentLog, L"-s -f2\"c:\\my logs\\x.log\"", false},
  };
  for (const Case &c : cases) {
    const InstallerCall call = InstallerCallFor(c.options, temp);
    EXPECT_EQ(call.parameters, c.parameters);
    EXPECT_EQ(call.shown, c.shown) << testing::PrintToString(c.parameters);
  }
}

// A drive path keeps its letter, colon and backslash. A UNC path keeps server and share, with the
// trailing backslash only when one follows.
TEST(FreeSpace, RootOfDriveAndSharePaths) {
  EXPECT_EQ(VolumeRoot(L"C:\\Users\\me\\Temp\\"), L"C:\\");
  EXPECT_EQ(VolumeRoot(L"D:\\"), L"D:\\");
  EXPECT_EQ(VolumeRoot(L"\\\\server\\share\\temp\\x\\"), L"\\\\server\\share\\");
  EXPECT_EQ(VolumeRoot(L"\\\\server\\share"), L"\\\\server\\share");
}

// The argument is in KB: 20 * 1024 KB, that is 20 MB, is the least accepted. -1, the unreadable
// result of FreeSpaceKB, fails like 0.
TEST(FreeSpace, TwentyWholeMegabytesAreNeeded) {
  EXPECT_FALSE(HasEnoughSpace(-1));
  EXPECT_FALSE(HasEnoughSpace(0));
  EXPECT_FALSE(HasEnoughSpace(20 * 1024 - 1));
  EXPECT_TRUE(HasEnoughSpace(20 * 1024));
  EXPECT_TRUE(HasEnoughSpace(int64_t{5} * 1024 * 1024 * 1024));  // 5 TB in KB
}

TEST(FreeSpace, ReadsARealVolumeAndFailsForAMissingOne) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  ULARGE_INTEGER available{}, total{}, totalFree{};
  // Reads the temp volume's free bytes directly, as the reference for FreeSpaceKB.
  ASSERT_TRUE(GetDiskFreeSpaceExW(VolumeRoot(temp).c_str(), &available, &total, &totalFree));
  const int64_t kb = FreeSpaceKB(temp);
  EXPECT_GT(kb, 0);
  // The volume is shared with other builds: allow for what they write
  // meanwhile.
  EXPECT_NEAR(static_cast<double>(kb), static_cast<double>(totalFree.QuadPart / 1024),
              1024.0 * 1024);
  // A volume that does not exist makes FreeSpaceKB return -1.
  EXPECT_EQ(FreeSpaceKB(L"R:\\no such volume\\"), -1);
}

// Puts files into a fresh temporary folder. Folder() drops the separator that Path() ends with,
// because the expected results are built as folder, backslash and name.
class InstallerSearch : public testing::Test {
 protected:
  void Put(const std::wstring &name) {
    std::ofstream((m_folder.Path() + name).c_str(), std::ios::binary) << "MZ";
  }
  std::wstring Folder() const {
    std::wstring path = m_folder.Path();
    path.pop_back();
    return path;
  }
  TempFolder m_folder;
};

// Only Varo Installer.EXE qualifies: the launcher's name is excluded regardless of case, and
// notes.exe.config, readme.txt and the directory folder.exe are passed over. The result keeps the
// name as listed.
TEST_F(InstallerSearch, TheOneOtherExeIsFound) {
  Put(L"setup.exe");
  Put(L"Varo Installer.EXE");
  Put(L"notes.exe.config");
  Put(L"readme.txt");
  CreateDirectoryW((m_folder.Path() + L"folder.exe").c_str(), nullptr);
  EXPECT_EQ(FindOtherExe(Folder(), L"SETUP.EXE"), Folder() + L"\\Varo Installer.EXE");
}

// Because the pattern also lists installer.exe1, FindOtherExe must check each listed name's own
// extension rather than trust the *.exe match.
TEST_F(InstallerSearch, LongerExtensionsAreNoCandidates) {
  Put(L"setup.exe");
  Put(L"installer.exe1");  // matched by *.exe through its short name
  Put(L"installer.exe");
  EXPECT_EQ(FindOtherExe(Folder(), L"setup.exe"), Folder() + L"\\installer.exe");
}

// Only no candidate gives nothing; of several, the last the folder lists is taken.
TEST_F(InstallerSearch, NoCandidateGivesNothingAndOfSeveralTheLastListedWins) {
  Put(L"setup.exe");
  EXPECT_EQ(FindOtherExe(Folder(), L"setup.exe"), L"");
  Put(L"first.exe");
  Put(L"second.exe");
  Put(L"middle.exe");
  // The expected winner comes from the folder's own listing, the last entry other than setup.exe.
  // The listing order is the file system's, not the order the files were written.
  std::wstring last;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((Folder() + L"\\*.exe").c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (_wcsicmp(entry.cFileName, L"setup.exe") != 0) last = entry.cFileName;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  EXPECT_EQ(FindOtherExe(Folder(), L"setup.exe"), Folder() + L"\\" + last);
}

TEST(OwnPath, FolderAndNameAreLowerCasedParts) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  // Lower-cases A to Z only, by adding 32 (for example 'A', 65, becomes 'a', 97), and compares the
  // result with the folder and name joined by one backslash.
  for (wchar_t &c : path)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  EXPECT_EQ(GetOwnFolder() + L"\\" + GetOwnFileName(), path);
  EXPECT_EQ(GetOwnFileName(), L"setuptools_setup_core_test.exe");
}

}  // namespace

namespace {

// A top-level window of this process on a thread of its own, counting the OK and Yes commands it
// receives; while hung, its thread takes no messages at all.
class ConfirmTarget {
 public:
  // The manual-reset release event starts unset and ends the window thread. The constructor waits
  // on ready, so m_window exists and its user data points at this object before any test step
  // runs.
  explicit ConfirmTarget(bool hung) : m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_thread = std::thread([this, hung, &ready] {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = &ConfirmTarget::Proc;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = L"QelConfirmTarget";
      // A second RegisterClassW in the same process fails because the class already exists, and
      // later targets still create their windows from that class.
      RegisterClassW(&windowClass);
      m_window = CreateWindowExW(0, L"QelConfirmTarget", L"target", WS_OVERLAPPED, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      // Set before ready is signalled so that Proc finds the object. Messages handled during
      // creation see null user data and only reach DefWindowProcW.
      SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      SetEvent(ready.Get());
      // A hung target waits without a message pump, so anything sent to its window stays unhandled
      // until release.
      if (hung) {
        WaitForSingleObject(m_release.Get(), INFINITE);
      } else {
        MSG msg;
        HANDLE release = m_release.Get();
        // Wakes on the release event or on any input, then dispatches every queued message.
        // PeekMessageW also delivers sent messages while doing so.
        while (WaitForSingleObject(release, 0) == WAIT_TIMEOUT) {
          MsgWaitForMultipleObjects(1, &release, FALSE, INFINITE, QS_ALLINPUT);
          while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
      }
      // DestroyWindow has to run on the thread that created the window, so it happens here before
      // the thread ends.
      DestroyWindow(m_window);
    });
    WaitForSingleObject(ready.Get(), INFINITE);
  }
  // Setting release and then joining means the window is gone before the object and its counter
  // are destroyed.
  ~ConfirmTarget() {
    SetEvent(m_release.Get());
    m_thread.join();
  }
  int Commands() const { return m_commands; }

 private:
  // Counts WM_COMMAND whose low word is IDOK or IDYES, and still passes every message on to
  // DefWindowProcW.
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto *self = reinterpret_cast<ConfirmTarget *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDYES))
      ++self->m_commands;
    return DefWindowProcW(window, message, wParam, lParam);
  }

  UniqueHandle m_release;
  HWND m_window = nullptr;
  // Atomic because the window thread increments it while the test thread reads it.
  std::atomic<int> m_commands{0};
  std::thread m_thread;
};

// Runs AutoConfirm on this process's windows; "the installer" is an event that the test sets.
struct ConfirmRun {
  // Manual-reset and unset at first; setting it stands for the installer's process having ended.
  UniqueHandle installerEnded{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle thread;
  // AutoConfirm gets its own duplicate of the event inside a new AutoConfirmTarget along with this
  // process's id. The test keeps the original event to set and the thread handle to wait on.
  ConfirmRun() {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), installerEnded.Get(), GetCurrentProcess(), &copy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    thread.Reset(CreateThread(nullptr, 0, &AutoConfirm,
                              new AutoConfirmTarget{GetCurrentProcessId(), copy}, 0, nullptr));
  }
};

// How long a test waits for AutoConfirm's thread to end after the event is set.
constexpr DWORD kEndWaitMs = 30000;

TEST(AutoConfirm, PressesUntilTheInstallerHasEndedEvenWithItsWindowLeft) {
  ConfirmTarget window(false);
  ConfirmRun run;
  // Polls every 50 ms for up to 200 rounds, 10 seconds in all, until at least four commands have
  // arrived.
  for (int i = 0; i < 200 && window.Commands() < 4; ++i) Sleep(50);
  EXPECT_GE(window.Commands(), 4);  // OK and Yes, at least twice
  // The window still exists when the event is set, so the thread's end must come from the event
  // and not from the window disappearing.
  SetEvent(run.installerEnded.Get());
  EXPECT_EQ(WaitForSingleObject(run.thread.Get(), kEndWaitMs), WAIT_OBJECT_0);
}

TEST(AutoConfirm, AHungWindowDoesNotHoldIt) {
  ConfirmTarget window(true);
  ConfirmRun run;
  Sleep(500);  // let it reach its first send
  SetEvent(run.installerEnded.Get());
  // The window's thread is still hung here: a blocking send would never return.
  EXPECT_EQ(WaitForSingleObject(run.thread.Get(), kEndWaitMs), WAIT_OBJECT_0);
  // No command reached the hung window, since its thread never pumped messages before the release.
  EXPECT_EQ(window.Commands(), 0);
}

}  // namespace
