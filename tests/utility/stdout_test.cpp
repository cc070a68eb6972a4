// The library's two standard-output texts, read from a program that uses it.
#include <gtest/gtest.h>

#include "test_process.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

class StdoutTest : public UtilityTest {};

std::string Probe(const wchar_t* what) {
  DWORD code = 99;
  const std::string out = RunProgramAt(ExeFolder() + L"utility_stdout_probe.exe", what, &code,
                                       60000, false);
  EXPECT_EQ(code, 0u) << out;
  return out;
}

TEST_F(StdoutTest, BlockModeRefusal) {
  auto camera = Plug(L"5678", L"7&7e570001&0&0000");
  const std::string out = Probe(L"block");
  // The refusal has no line end of its own: the probe's result line follows it (text-mode
  // output may turn the probe's LF into CR LF).
  const size_t text = out.find("Only QuorvelB and QuorvelC supports block mode.");
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_EQ(out.find("result=-2147467259"), out.find_first_not_of("\r\n", text + 47)) << out;
}

TEST_F(StdoutTest, StuckFocusPrintsTheRestart) {
  auto camera = Plug(L"5678", L"7&7e570001&0&0000");
  EXPECT_EQ(Probe(L"focus").find("Reinit AF"), std::string::npos);
  camera->State()->focusStuck = 1;
  const std::string out = Probe(L"focus");
  const size_t text = out.find("Reinit AF ...");
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_TRUE(out[text + 13] == '\n' || out[text + 13] == '\r') << out;
  EXPECT_NE(out.find("result=0"), std::string::npos) << out;
}

}  // namespace
