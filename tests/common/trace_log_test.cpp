/*
 * Checks TraceLog through a debug-output reader: printf-style formatting with CRLF added, text cut
 * at 2046 characters, and whole lines from concurrent threads. The fixture keeps only lines that
 * came from this process.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "debug_output_reader.h"
#include "trace_log.h"

namespace {

class TraceLogTest : public ::testing::Test {
 protected:
  // Started is false when another debug-output reader already runs.
  void SetUp() override { ASSERT_TRUE(m_reader.Started()) << "another debug-output reader runs"; }
  std::vector<std::string> OwnLines(size_t count) {
    std::vector<std::string> texts;
    // Lines from other processes are dropped, so fewer than count texts may be returned.
    for (const auto& line : m_reader.WaitForLines(count, 10000)) {
      if (line.pid == GetCurrentProcessId()) texts.push_back(line.text);
    }
    return texts;
  }
  DebugOutputReader m_reader;
};

TEST_F(TraceLogTest, FormatsOneLineWithCrLf) {
  TraceLog(L"StillPin Snapshot MJPG error :%d", 3);
  TraceLog(L"%s=%d", L"ExposureCurrentValue", -1000);
  auto lines = OwnLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "StillPin Snapshot MJPG error :3\r\n");
  EXPECT_EQ(lines[1], "ExposureCurrentValue=-1000\r\n");
}

TEST_F(TraceLogTest, CutsTextAt2046Characters) {
  const struct {
    size_t length;
    size_t sent;
  } cases[] = {{2045, 2045}, {2046, 2046}, {2047, 2046}, {3000, 2046}};
  for (const auto& c : cases) {
    std::wstring text(c.length, L'x');
    text[0] = L'a';
    TraceLog(L"%s", text.c_str());
  }
  auto lines = OwnLines(4);
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].length);
    // Two more for the CRLF.
    ASSERT_EQ(lines[i].size(), cases[i].sent + 2);
    EXPECT_EQ(lines[i][0], 'a');
    EXPECT_EQ(lines[i].substr(cases[i].sent), "\r\n");
    // The first non-'x' after the leading 'a' is the CR, right at the cut length.
    EXPECT_EQ(lines[i].find_first_not_of('x', 1), cases[i].sent);
  }
}

TEST_F(TraceLogTest, ConcurrentCallersSendWholeLines) {
  constexpr int kThreads = 8, kLines = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread uses its own letter and length, 100 to 359 characters, so any two lines mixed
      // together break the expected text.
      std::wstring body(100 + t * 37, static_cast<wchar_t>(L'A' + t));
      for (int i = 0; i < kLines; ++i) TraceLog(L"thread %d line %d %s", t, i, body.c_str());
    });
  }
  for (auto& th : threads) th.join();
  auto lines = OwnLines(kThreads * kLines);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::set<std::string> seen;
  for (const auto& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    std::string expected = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                           std::string(100 + t * 37, static_cast<char>('A' + t)) + "\r\n";
    EXPECT_EQ(line, expected);
    seen.insert(line);
  }
  // As many distinct lines as were sent: none lost, none doubled.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
