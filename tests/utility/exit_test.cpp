// A program that ends, or frees the library, with the preview still running and without
// QEL_DestoryDeviceObject ends all the same: the library's detach joins no thread and releases
// no COM object.
#include <gtest/gtest.h>

#include "test_process.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

class ExitTest : public UtilityTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(ExitTest, AProgramWithoutTheDestroyCallEnds) {
  auto camera = Plug(L"5678", L"7&7e570e01&0&0000");
  DWORD code = 99;
  const ULONGLONG start = GetTickCount64();
  // A hang is ended after the bound, and its exit code is then STILL_ACTIVE.
  const std::string out = RunProgramAt(ExeFolder() + L"utility_exit_probe.exe", GetParam(), &code,
                                       20000, false);
  const ULONGLONG ms = GetTickCount64() - start;
  ASSERT_NE(code, STILL_ACTIVE) << "still running after " << ms << " ms:\n" << out;
  EXPECT_EQ(code, 0u) << out;
  EXPECT_NE(out.find("create=0"), std::string::npos) << out;
  EXPECT_NE(out.find("render=0"), std::string::npos) << "no preview ran:\n" << out;
  EXPECT_NE(out.find("leaving"), std::string::npos) << out;
  std::printf("the probe (%ls) took %llu ms from start to its end\n", GetParam(), ms);
}

INSTANTIATE_TEST_SUITE_P(Ends, ExitTest, ::testing::Values(L"exit", L"free"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           return std::string(info.param[0] == L'e' ? "Exit" : "FreeLibrary");
                         });

}  // namespace
