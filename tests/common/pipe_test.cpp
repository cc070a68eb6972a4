// The command pipe between real processes: a server process with a slow dispatcher and several
// client processes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command_pipe.h"
#include "debug_output_reader.h"
#include "pipe_client.h"
#include "pipe_test_names.h"
#include "test_process.h"

namespace {

// Begin and end are performance-counter ticks from the server's log, -1 while that line has not
// appeared; count counts only "begin" lines, so a command run twice shows 2 with the times of its
// last run.
struct Span {
  long long begin = -1, end = -1;
  int count = 0;
};

// Command code -> when it ran, from the server's log.
std::map<unsigned, Span> ReadRuns(const std::wstring& log) {
  std::map<unsigned, Span> runs;
  std::istringstream in(ReadWholeFile(log));
  std::string what;
  unsigned code;
  long long t;
  // Each log line is "<begin|end> <hex code> <ticks>", as the server writes it; for example "begin
  // 8103 123456" sets runs[0x8103].begin to 123456 and count to 1. Reading stops at the first line
  // that does not fit this shape.
  while (in >> what >> std::hex >> code >> std::dec >> t) {
    Span& s = runs[code];
    // Any word other than "begin" is taken as an end.
    if (what == "begin") {
      s.begin = t;
      ++s.count;
    } else {
      s.end = t;
    }
  }
  return runs;
}

struct Return {
  long long time;
  int result;
};

// Reads the "return <label> <ticks> <result>" lines the clients append; a label seen twice keeps
// its last line.
std::map<std::string, Return> ReadReturns(const std::wstring& file) {
  std::map<std::string, Return> returns;
  std::istringstream in(ReadWholeFile(file));
  std::string word, label;
  Return r{};
  while (in >> word >> label >> r.time >> r.result) returns[label] = r;
  return returns;
}

// Quotes keep a path with spaces as one argument on the helper's command line.
std::wstring Quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_log = m_folder.Path() + L"server.log";
    m_returns = m_folder.Path() + L"returns.txt";
    // The events are named, so they may already exist and be signalled from an earlier test;
    // CreateEventW then opens them as they are, hence the resets, without which a stale ready
    // would pass the wait and a stale quit would stop the new server at once.
    m_ready.Reset(CreateEventW(nullptr, TRUE, FALSE, kServerReadyEvent));
    m_quit.Reset(CreateEventW(nullptr, TRUE, FALSE, kServerQuitEvent));
    ResetEvent(m_ready.Get());
    ResetEvent(m_quit.Get());
  }

  void TearDown() override {
    // Only a server still running is asked to quit; Kill after 15 s keeps a hung server from
    // outliving the test.
    if (m_server.Started() && !m_server.Wait(0)) {
      SetEvent(m_quit.Get());
      if (!m_server.Wait(15000)) m_server.Kill();
    }
  }

  // Arguments follow the server's order: log, command ms, connect delay, stop bytes; with no stop
  // bytes the server sends its default stop message. An ASSERT failure here returns from this
  // helper only.
  void StartServer(DWORD commandMs, DWORD connectDelayMs = 0, const std::wstring& stopBytes = L"") {
    m_server = StartHelper(L"pipe_test_server.exe",
                           Quoted(m_log) + L" " + std::to_wstring(commandMs) + L" " +
                               std::to_wstring(connectDelayMs) + L" " + stopBytes);
    ASSERT_TRUE(m_server.Started());
    // The server sets ready after creating its pipe but before its connect delay, so clients
    // started after this find the pipe.
    ASSERT_EQ(WaitForSingleObject(m_ready.Get(), 15000), WAIT_OBJECT_0) << "server never got ready";
  }

  // Returns the server's exit code once it ended.
  DWORD StopServer() {
    // The quit event makes the server's own stopper thread send the stop message; exit code 0
    // means the server loop returned 0 and that send returned 1.
    SetEvent(m_quit.Get());
    EXPECT_TRUE(m_server.Wait(20000)) << "server did not stop";
    return m_server.ExitCode();
  }

  // After the result file and label come either a hex command or "raw <completion ms> <hex
  // bytes>".
  ChildProcess Client(const std::wstring& label, const std::wstring& arguments) {
    ChildProcess c =
        StartHelper(L"pipe_test_client.exe", Quoted(m_returns) + L" " + label + L" " + arguments);
    EXPECT_TRUE(c.Started());
    return c;
  }

  // Runs one client to its end and gives its result.
  int RunClient(const std::wstring& label, const std::wstring& arguments) {
    ChildProcess c = Client(label, arguments);
    EXPECT_TRUE(c.Wait(60000));
    return static_cast<int>(c.ExitCode());
  }

  TempFolder m_folder;
  std::wstring m_log, m_returns;
  UniqueHandle m_ready, m_quit;
  ChildProcess m_server;
};

TEST_F(PipeTest, ConcurrentClientsRunOnceEachWithoutOverlapAndReturnAfterTheirOwnCommand) {
  StartServer(300);
  // Seven commands, each from its own process started together, each labelled with its code in
  // hex.
  const std::vector<unsigned> codes = {CMD_EXPORT_REG,  CMD_IMPORT_REG,   CMD_DEL_REG,
                                       CMD_LOAD_TANDRO, CMD_LOAD_TANDRO2, CMD_SAVE_TANDRO,
                                       CMD_SAVE_TANDRO2};
  std::vector<ChildProcess> clients;
  for (unsigned code : codes) {
    wchar_t hex[16];
    swprintf(hex, 16, L"%x", code);
    clients.push_back(Client(hex, hex));
  }
  for (auto& c : clients) {
    ASSERT_TRUE(c.Wait(60000));
    // A client's exit code is its send result: 1 once its completion came.
    EXPECT_EQ(c.ExitCode(), 1u);
  }

  auto runs = ReadRuns(m_log);
  auto returns = ReadReturns(m_returns);
  ASSERT_EQ(runs.size(), codes.size());
  std::vector<Span> ordered;
  for (unsigned code : codes) {
    const Span& run = runs[code];
    EXPECT_EQ(run.count, 1) << std::hex << code;
    // This also catches an end of -1 that was never logged.
    ASSERT_GE(run.end, run.begin);
    char label[16];
    snprintf(label, sizeof(label), "%x", code);
    ASSERT_TRUE(returns.count(label)) << label;
    EXPECT_EQ(returns[label].result, 1);
    // Performance-counter ticks are comparable across processes on one machine, so client and
    // server times can be ordered.
    EXPECT_GT(returns[label].time, run.end)
        << "client " << label << " returned before its command ended";
    ordered.push_back(run);
  }
  // Sorted by start, each command must start no earlier than the previous one ended: the server
  // runs one at a time.
  std::sort(ordered.begin(), ordered.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < ordered.size(); ++i) {
    EXPECT_GE(ordered[i].begin, ordered[i - 1].end) << "commands overlapped";
  }
  EXPECT_EQ(StopServer(), 0u);
}

struct ShortMessage {
  const wchar_t* bytes;
  unsigned expected;  // 0: no command runs
  int result;
};

TEST_F(PipeTest, MessagesShorterThanFourBytesCarryTheirValueAndLongerOnesAreDropped) {
  StartServer(50);
  // Raw bytes are read little-endian: "03 81" is 0x8103 and "00 81 01 00" is 0x18100, not 0x8100.
  const ShortMessage cases[] = {
      {L"03 81", CMD_LOAD_TANDRO, 1},
      {L"04 81 00", CMD_LOAD_TANDRO2, 1},
      {L"05 81 00 00", CMD_SAVE_TANDRO, 1},
      {L"06 81 00 00 00", 0, 0},  // five bytes: the read fails, no completion
      {L"07 81 00 00", 0, 0},     // 0x8107 is not a command
      {L"00 81 01 00", 0, 0},     // high bytes count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "bytes " << std::string(c.bytes, c.bytes + wcslen(c.bytes)));
    // The raw client waits 1500 ms for completion; it returns 1 only when its completion came.
    EXPECT_EQ(RunClient(L"raw", std::wstring(L"raw 1500 ") + c.bytes), c.result);
    // The next client is always served.
    EXPECT_EQ(RunClient(L"next", L"8100"), 1);
  }
  auto runs = ReadRuns(m_log);
  EXPECT_EQ(runs[CMD_LOAD_TANDRO].count, 1);
  EXPECT_EQ(runs[CMD_LOAD_TANDRO2].count, 1);
  EXPECT_EQ(runs[CMD_SAVE_TANDRO].count, 1);
  // CMD_SAVE_TANDRO2 appears only in the five-byte case, so a count of 0 shows that message ran
  // nothing.
  EXPECT_EQ(runs[CMD_SAVE_TANDRO2].count, 0);
  EXPECT_EQ(runs.count(0x8107u), 0u);
  EXPECT_EQ(runs.count(0x18100u), 0u);
  // Six runs are the six "next" clients, one after each case.
  EXPECT_EQ(runs[CMD_EXPORT_REG].count, 6);
  EXPECT_EQ(StopServer(), 0u);
}

TEST_F(PipeTest, StopFromAnotherProcessIsRefused) {
  DebugOutputReader trace;
  ASSERT_TRUE(trace.Started());
  StartServer(10);
  // Both stop forms, 0x10 as four bytes and 0x12 as one, come from a client process and must get
  // no completion.
  EXPECT_EQ(RunClient(L"stop", L"raw 1500 10 00 00 00"), 0);
  EXPECT_EQ(RunClient(L"stop2", L"raw 1500 12"), 0);
  EXPECT_FALSE(m_server.Wait(500)) << "a foreign stop ended the server";
  // The server says why, on its debug output.
  int refusals = 0;
  // The reader was started before the server so neither line is missed; the pid keeps only the
  // server's lines.
  for (const auto& line : trace.WaitForLines(2, 5000)) {
    if (line.pid == GetProcessId(m_server.Handle()) &&
        line.text == "PipeServer: stop from another process refused\r\n") {
      ++refusals;
    }
  }
  EXPECT_EQ(refusals, 2);
  // After two refusals the server still serves.
  EXPECT_EQ(RunClient(L"after", L"8101"), 1);
  EXPECT_EQ(StopServer(), 0u);
}

TEST_F(PipeTest, OwnStopEndsTheServerWithCompletion) {
  // The server exits 0 only when its own stop send saw the completion.
  for (const wchar_t* stop : {L"10", L"12 00 00 00", L"10 00"}) {
    SCOPED_TRACE(::testing::Message() << std::string(stop, stop + wcslen(stop)));
    // The finished server is replaced and both events reset, since the previous StopServer left
    // quit set and the previous server set ready.
    m_server = ChildProcess();
    ResetEvent(m_ready.Get());
    ResetEvent(m_quit.Get());
    StartServer(10, 0, stop);
    EXPECT_EQ(StopServer(), 0u);
    // The pipe is gone with its server.
    LARGE_INTEGER t0, t1, f;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    EXPECT_EQ(SendPipeCommand(CMD_IMPORT_REG), 0);
    QueryPerformanceCounter(&t1);
    // Ticks times 1000 divided by the frequency give milliseconds; with its server gone the send
    // must give 0 within 2 s.
    EXPECT_LT((t1.QuadPart - t0.QuadPart) * 1000 / f.QuadPart, 2000);
  }
}

TEST_F(PipeTest, ClientConnectingBeforeTheServersFirstWaitIsServed) {
  // The client connects during the 2 s sleep, before the server first waits for a connection, and
  // must still be served.
  StartServer(10, 2000);  // the pipe exists; the first wait comes 2 s later
  EXPECT_EQ(RunClient(L"early", L"8102"), 1);
  EXPECT_EQ(ReadRuns(m_log)[CMD_DEL_REG].count, 1);
  EXPECT_EQ(StopServer(), 0u);
}

TEST_F(PipeTest, StaleCompletionDoesNotReleaseTheNextClient) {
  StartServer(800);
  // An auto-reset completion event left signalled; the late client must not return on it, only
  // after its own 800 ms command ended.
  UniqueHandle completion(CreateEventW(nullptr, FALSE, FALSE, kCompletionEventName));
  SetEvent(completion.Get());  // as left by a client that gave up
  EXPECT_EQ(RunClient(L"late", L"8105"), 1);
  auto runs = ReadRuns(m_log);
  auto returns = ReadReturns(m_returns);
  EXPECT_GT(returns["late"].time, runs[CMD_SAVE_TANDRO].end);
  EXPECT_EQ(StopServer(), 0u);
}

// A client that gave up waiting while its slow command still ran: that command's completion comes
// while the next client waits for the pipe, and must not release it before its own command ran.
TEST_F(PipeTest, ALateCompletionNeverReleasesTheNextClient) {
  StartServer(3000);
  // The quitter waits only 500 ms for completion of a 3000 ms command, so it gives up and exits 0.
  ChildProcess quitter = Client(L"quitter", L"raw 500 03 81 00 00");
  // The quitter's command runs (so it holds the clients' mutex) before the next client starts.
  for (int i = 0; i < 300 && ReadRuns(m_log)[CMD_LOAD_TANDRO].begin < 0; ++i) Sleep(50);
  ASSERT_GE(ReadRuns(m_log)[CMD_LOAD_TANDRO].begin, 0);
  ChildProcess next = Client(L"next", L"8104");
  ASSERT_TRUE(quitter.Wait(60000));
  ASSERT_TRUE(next.Wait(60000));
  EXPECT_EQ(quitter.ExitCode(), 0u) << "gave up before its command ended";
  EXPECT_EQ(next.ExitCode(), 1u);
  // Stopping first lets both commands finish and be logged before the log is read.
  EXPECT_EQ(StopServer(), 0u);  // after any command still running
  auto runs = ReadRuns(m_log);
  auto returns = ReadReturns(m_returns);
  ASSERT_EQ(runs[CMD_LOAD_TANDRO].count, 1);
  ASSERT_EQ(runs[CMD_LOAD_TANDRO2].count, 1);
  ASSERT_GE(runs[CMD_LOAD_TANDRO2].end, 0);
  // The quitter returned before its command ended, so it really gave up.
  EXPECT_LT(returns["quitter"].time, runs[CMD_LOAD_TANDRO].end);
  EXPECT_GT(returns["next"].time, runs[CMD_LOAD_TANDRO2].end)
      << "released by the quitter's completion";
}

// A client that opens the pipe and writes nothing holds the one instance only for the server's
// short read bound; every other client is served.
TEST_F(PipeTest, ASilentClientIsDisconnectedAndOthersAreServed) {
  DebugOutputReader trace;
  ASSERT_TRUE(trace.Started());
  StartServer(10);
  // Opened write-only and never written to, this handle holds the pipe's one instance.
  UniqueHandle silent(
      CreateFileW(kCommandPipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(silent);
  EXPECT_EQ(RunClient(L"other", L"8103"), 1);
  EXPECT_EQ(RunClient(L"another", L"8106"), 1);
  EXPECT_EQ(ReadRuns(m_log)[CMD_LOAD_TANDRO].count, 1);
  DWORD written = 0;
  // Once the server dropped the silent client, a write on its handle fails and the late command
  // never runs.
  const PipeCommand late = CMD_SAVE_TANDRO;
  EXPECT_FALSE(WriteFile(silent.Get(), &late, sizeof(late), &written, nullptr))
      << "the silent client was disconnected";
  bool traced = false;
  for (const auto& line : trace.WaitForLines(1, 5000))
    traced = traced || (line.pid == GetProcessId(m_server.Handle()) &&
                        line.text.find("wrote nothing within") != std::string::npos);
  EXPECT_TRUE(traced);
  EXPECT_EQ(ReadRuns(m_log)[CMD_SAVE_TANDRO].count, 0);
  EXPECT_EQ(StopServer(), 0u);
}

// A handle that can never connect a client ends the server, which tells its owner.
TEST(PipeServer, APipeThatCannotAcceptEndsTheServerAndSaysSo) {
  // Counts the calls: commands from RunCommand, told from OnServerCannotAccept.
  struct Owner : PipeCommandHandler {
    void RunCommand(PipeCommand) override { ++commands; }
    void OnServerCannotAccept() override { ++told; }
    int commands = 0, told = 0;
  } owner;
  // An event handle is no pipe, so no client can ever connect through it; the server returns 1 and
  // tells its owner once.
  UniqueHandle notAPipe(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(RunPipeServer(notAPipe.Get(), owner), 1u);
  EXPECT_EQ(owner.told, 1);
  EXPECT_EQ(owner.commands, 0);
}

// The owner's stop event ends an idle server at once.
TEST(PipeServer, TheStopEventEndsAnIdleServer) {
  UniqueHandle pipe(CreateCommandPipe());
  ASSERT_TRUE(pipe);
  struct Owner : PipeCommandHandler {
    void RunCommand(PipeCommand) override {}
  } owner;
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  PipeServerContext context{pipe.Get(), &owner, stop.Get()};
  UniqueHandle thread(CreateThread(nullptr, 0, PipeServerThread, &context, 0, nullptr));
  ASSERT_TRUE(thread);
  // Still running after 300 ms shows the idle server waits; setting stop then ends it within 10 s.
  EXPECT_EQ(WaitForSingleObject(thread.Get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(stop.Get());
  ASSERT_EQ(WaitForSingleObject(thread.Get(), 10000), WAIT_OBJECT_0);
  // Starts at 99 so a failed GetExitCodeThread cannot pass as 0.
  DWORD result = 99;
  GetExitCodeThread(thread.Get(), &result);
  EXPECT_EQ(result, 0u);
}

TEST_F(PipeTest, SecondServerCannotTakeTheName) {
  StartServer(10);
  HANDLE second = CreateCommandPipe();
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  // The failed second attempt leaves the first server serving.
  EXPECT_EQ(RunClient(L"still", L"8100"), 1);
  EXPECT_EQ(StopServer(), 0u);
}

// No server runs here, so the send gives 0 within 2 s instead of waiting for a pipe.
TEST(PipeClient, NoServerGivesZeroAtOnce) {
  LARGE_INTEGER t0, t1, f;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  EXPECT_EQ(SendPipeCommand(CMD_LOAD_TANDRO), 0);
  QueryPerformanceCounter(&t1);
  EXPECT_LT((t1.QuadPart - t0.QuadPart) * 1000 / f.QuadPart, 2000);
}

}  // namespace
