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
  EXPECT_NE(out.find("Only QuorvelB and QuorvelC supports block mode.\nresult=-2147467259"),
            std::string::npos)
      << out;
}

TEST_F(StdoutTest, StuckFocusPrintsTheRestart) {
  auto camera = Plug(L"5678", L"7&7e570001&0&0000");
  EXPECT_EQ(Probe(L"focus").find("Reinit AF"), std::string::npos);
  camera->State()->focusStuck = 1;
  const std::string out = Probe(L"focus");
  EXPECT_NE(out.find("Reinit AF ...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("result=0"), std::string::npos) << out;
}

}  // namespace
