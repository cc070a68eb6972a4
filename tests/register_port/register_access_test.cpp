// Register access on the simulated camera: the two-step port through the extension unit at node
// 1, retries and their limits, the register file written once per power-up with its
// failure cases, and callers in two threads and two processes that never interleave on the port.
#include "register_camera.h"

#include <windows.h>

#include <thread>

#include "register_access.h"
#include "register_port_mutex.h"
#include "test_process.h"

namespace tandro::test {
namespace {

using Strings = std::vector<std::string>;

class RegisterAccess : public RegisterCamera {};

TEST_F(RegisterAccess, WritesAndReadsThroughTheExtensionUnitAtNodeOne) {
  // A camera that lists another vendor's extension unit first still has the port at node 1.
  State()->otherExtensionUnitFirst = 1;
  EXPECT_EQ(1u, RegisterPort(camera.Get()).Node());
  const uint32_t mark = JournalMark();
  ASSERT_EQ(S_OK, WriteRegister(camera.Get(), 0xD160, 2));
  ASSERT_EQ(S_OK, WriteRegister(camera.Get(), 0x0207, 0x1234));
  uint16_t v = 0;
  ASSERT_EQ(S_OK, ReadRegister(camera.Get(), 0x0207, &v));
  EXPECT_EQ(0x1234, v);
  EXPECT_EQ(Strings({"w D160=0002", "w 0207=1234", "r 0207=1234"}), Accesses(mark));
  EXPECT_EQ(0x1234, Peek(2, 0x0207));
  EXPECT_EQ(0, Peek(0, 0x0207)) << "banks are kept apart";
}

struct RetryCase {
  uint32_t failures;  // requests that fail first
  bool succeeds;
  uint32_t requests;  // requests a write sends in all
};

class RegisterRetries : public RegisterCamera, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RegisterRetries, EachStepIsTriedTenTimes) {
  const RetryCase c = GetParam();
  State()->registerFailures = c.failures;
  uint32_t mark = JournalMark();
  HRESULT hr = WriteRegister(camera.Get(), 0xF010, 0x55);
  EXPECT_EQ(c.succeeds, SUCCEEDED(hr));
  EXPECT_EQ(c.requests, JournalMark() - mark);
  EXPECT_EQ(c.succeeds ? 0x55 : 0, Peek(0, 0xF010)) << "a failed address step writes no value";

  // A read under the same failures reports 0xFFFF when it fails.
  device.PowerCycle();
  State()->registerFailures = c.failures;
  mark = JournalMark();
  uint16_t v = 0x1111;
  const ULONGLONG start = GetTickCount64();
  hr = ReadRegister(camera.Get(), 0xF007, &v);
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_EQ(c.succeeds, SUCCEEDED(hr));
  EXPECT_EQ(c.succeeds ? 0x0103 : 0xFFFF, v);
  EXPECT_EQ(c.requests, JournalMark() - mark);
  if (!c.succeeds) {
    // Ten tries with a 5 ms pause after each: the pauses are really taken.
    EXPECT_GE(took, 40u);
    std::printf("a read failing throughout took %llu ms\n", static_cast<unsigned long long>(took));
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, RegisterRetries,
                         ::testing::Values(RetryCase{0, true, 2}, RetryCase{1, true, 3},
                                           RetryCase{9, true, 11}, RetryCase{10, false, 10},
                                           RetryCase{qel::sim::kAllRequests, false, 10}));

TEST_F(RegisterAccess, WithoutSourceOrIKsControlNothingReachesThePort) {
  uint16_t v = 0x1111;
  const uint32_t mark = JournalMark();
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(E_FAIL, WriteRegister(nullptr, 0xF010, 1));
  EXPECT_EQ(E_FAIL, ReadRegister(nullptr, 0xF010, &v));
  EXPECT_LT(GetTickCount64() - start, 40u) << "no retries without a source";
  EXPECT_EQ(0x1111, v);

  State()->noKsControl = 1;
  EXPECT_EQ(E_NOINTERFACE, WriteRegister(camera.Get(), 0xF010, 1));
  EXPECT_EQ(E_NOINTERFACE, ReadRegister(camera.Get(), 0xF010, &v));
  EXPECT_EQ(0x1111, v) << "the out value is written only when the port was reached";
  EXPECT_EQ(mark, JournalMark());
}

// ---- the register file ----

class RegisterFile : public RegisterCamera {
 protected:
  void SetUp() override {
    RegisterCamera::SetUp();
    file = folder.Path() + L"QEL_3M_regs.txt";
    Write("0xF000 1\nF001 0x2\n\n; bank 0 only\n12\nF002 3 trailing text\n");
  }
  void Write(const std::string& text) {
    HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
  }
  const Strings kWholeFile = {"w D160=0000", "r F433=0000", "w F000=0001", "w F001=0002",
                              "w F002=0003", "w D160=0000", "w F433=0001"};
  const Strings kAlreadyApplied = {"w D160=0000", "r F433=0001"};

  TempFolder folder;
  std::wstring file;
  int32_t applied = -1;
};

TEST_F(RegisterFile, IsWrittenOncePerPowerUp) {
  uint32_t mark = JournalMark();
  ASSERT_EQ(S_OK, ApplyRegisterFile(camera.Get(), file, &applied));
  EXPECT_EQ(kWholeFile, Accesses(mark));
  EXPECT_EQ(1, applied);

  // Later runs and re-opens find the marker and write nothing.
  for (int run = 0; run < 2; ++run) {
    mark = JournalMark();
    ASSERT_EQ(S_OK, ApplyRegisterFile(camera.Get(), file, &applied));
    EXPECT_EQ(kAlreadyApplied, Accesses(mark));
    EXPECT_EQ(0, applied);
  }
  // The marker survives a new filter object on the same camera, but not a power cycle.
  camera = qel::sim::test::CreateCamera(path.c_str());
  mark = JournalMark();
  ASSERT_EQ(S_OK, ApplyRegisterFile(camera.Get(), file, &applied));
  EXPECT_EQ(kAlreadyApplied, Accesses(mark));
  device.PowerCycle();
  mark = JournalMark();
  ASSERT_EQ(S_OK, ApplyRegisterFile(camera.Get(), file, &applied));
  EXPECT_EQ(kWholeFile, Accesses(mark));
  EXPECT_EQ(1, applied);
}

TEST_F(RegisterFile, NoFileLeavesTheCameraAlone) {
  const uint32_t mark = JournalMark();
  EXPECT_EQ(S_FALSE, ApplyRegisterFile(camera.Get(), folder.Path() + L"absent.txt", &applied));
  EXPECT_EQ(S_FALSE, ApplyRegisterFile(camera.Get(), folder.Path(), &applied));  // a folder
  EXPECT_EQ(S_FALSE, ApplyRegisterFile(camera.Get(), L"", &applied));
  EXPECT_EQ(mark, JournalMark());
  EXPECT_EQ(-1, applied);
}

TEST_F(RegisterFile, NoSourceOrNoIKsControlEndsAtOnce) {
  const uint32_t mark = JournalMark();
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(E_FAIL, ApplyRegisterFile(nullptr, file, &applied));
  EXPECT_LT(GetTickCount64() - start, 40u);
  State()->noKsControl = 1;
  EXPECT_EQ(E_NOINTERFACE, ApplyRegisterFile(camera.Get(), file, &applied));
  EXPECT_EQ(mark, JournalMark());
  EXPECT_EQ(-1, applied);
}

TEST_F(RegisterFile, FailingBankSelectEndsTheCall) {
  State()->registerFailures = 10;  // the bank select's address step, all ten tries
  const uint32_t mark = JournalMark();
  EXPECT_TRUE(FAILED(ApplyRegisterFile(camera.Get(), file, &applied)));
  EXPECT_EQ(10u, JournalMark() - mark) << "nothing after the failed bank select";
  EXPECT_EQ(-1, applied);
}

TEST_F(RegisterFile, UnreadableMarkerEndsTheCallUnmarked) {
  State()->registerFailures = qel::sim::kAllRequests;
  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(FAILED(ApplyRegisterFile(camera.Get(), file, &applied)));
  std::printf("a camera failing every request held the call %llu ms\n",
              static_cast<unsigned long long>(GetTickCount64() - start));
  EXPECT_EQ(-1, applied);
  // Bank select and marker read, ten tries each, and no line.
  State()->registerFailures = 0;
  EXPECT_EQ(0, Peek(0, 0xF000));
  EXPECT_EQ(0, Peek(0, 0xF433));
  // The camera recovered: the next call writes the whole file.
  const uint32_t mark = JournalMark();
  ASSERT_EQ(S_OK, ApplyRegisterFile(camera.Get(), file, &applied));
  EXPECT_EQ(kWholeFile, Accesses(mark));
}

TEST_F(RegisterFile, LineFailingAllTriesEndsTheFileAndLeavesItUnmarked) {
  // Bank 9 does not exist: the line after its select fails all ten value tries, each after its
  // address again, and nothing after it is written.
  Write("F000 1\nD160 9\nF010 5\nF011 6\n");
  uint32_t mark = JournalMark();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_ADDRESS),
            ApplyRegisterFile(camera.Get(), file, &applied));
  Strings expected = {"w D160=0000", "r F433=0000", "w F000=0001", "w D160=0009"};
  for (int i = 0; i < 10; ++i) expected.push_back("!w F010");
  EXPECT_EQ(expected, Accesses(mark));
  EXPECT_EQ(4u * 2 + 10 * 2, JournalMark() - mark);
  EXPECT_EQ(-1, applied);
  EXPECT_EQ(0, Peek(0, 0xF433));

  // Mended, the file is written whole at the next call.
  Write("F000 1\nD160 0\nF010 5\nF011 6\n");
  mark = JournalMark();
  ASSERT_EQ(S_OK, ApplyRegisterFile(camera.Get(), file, &applied));
  EXPECT_EQ(Strings({"w D160=0000", "r F433=0000", "w F000=0001", "w D160=0000", "w F010=0005",
                     "w F011=0006", "w D160=0000", "w F433=0001"}),
            Accesses(mark));
  EXPECT_EQ(1, applied);
}

// ---- callers at the same time ----

// Every locked sequence is six requests of one caller in a row: bank select, write, read back.
void ExpectWholeSequences(const std::vector<qel::sim::SimJournalEntry>& requests, size_t expected,
                          bool byProcess) {
  ASSERT_EQ(expected, requests.size());
  size_t run = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    const bool sameCaller = i > 0 && (byProcess ? requests[i].process == requests[i - 1].process
                                                : requests[i].thread == requests[i - 1].thread);
    if (i > 0 && !sameCaller) {
      ASSERT_EQ(0u, run % 6) << "a caller's steps were cut at request " << i;
      run = 0;
    }
    ++run;
  }
  EXPECT_EQ(0u, run % 6);
}

TEST_F(RegisterAccess, TwoThreadsNeverInterleaveTheirSteps) {
  constexpr int kSequences = 150;
  const uint32_t mark = JournalMark();
  int mismatches[2] = {-1, -1};
  std::thread other([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    mismatches[1] = RunRegisterSequences(camera.Get(), 2, kSequences);
    CoUninitialize();
  });
  mismatches[0] = RunRegisterSequences(camera.Get(), 1, kSequences);
  other.join();
  EXPECT_EQ(0, mismatches[0]);
  EXPECT_EQ(0, mismatches[1]);
  const auto requests = Requests(mark);
  ExpectWholeSequences(requests, 2u * kSequences * 6, false);
  // The two really ran at once: the journal switches caller more than once.
  int switches = 0;
  for (size_t i = 1; i < requests.size(); ++i)
    switches += requests[i].thread != requests[i - 1].thread;
  std::printf("caller switches in the journal: %d\n", switches);
  // Without taking turns on the port the test would show nothing about the lock.
  EXPECT_GE(switches, 10) << "the two callers did not run at the same time";
}

TEST_F(RegisterAccess, TwoProcessesNeverInterleaveTheirSteps) {
  constexpr int kSequences = 150;
  const wchar_t* kGo = L"Local\\QelRegisterProbeGo";
  UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, kGo));
  ASSERT_TRUE(go);
  const uint32_t mark = JournalMark();
  ChildProcess a = StartHelper(L"register_probe.exe", L"\"" + path + L"\" 1 150 " + kGo);
  ChildProcess b = StartHelper(L"register_probe.exe", L"\"" + path + L"\" 2 150 " + kGo);
  ASSERT_TRUE(a.Started());
  ASSERT_TRUE(b.Started());
  Sleep(1500);  // both create their camera before the start
  SetEvent(go.Get());
  ASSERT_TRUE(a.Wait(60000));
  ASSERT_TRUE(b.Wait(60000));
  EXPECT_EQ(0u, a.ExitCode());
  EXPECT_EQ(0u, b.ExitCode());
  const auto requests = Requests(mark);
  ExpectWholeSequences(requests, 2u * kSequences * 6, true);
  int switches = 0;
  for (size_t i = 1; i < requests.size(); ++i)
    switches += requests[i].process != requests[i - 1].process;
  std::printf("process switches in the journal: %d\n", switches);
  EXPECT_GE(switches, 10) << "the two processes did not run at the same time";
}

}  // namespace
}  // namespace tandro::test
