// A program that ends, or frees the library, with the preview still running and without
// QEL_DestoryDeviceObject ends all the same: the library's detach joins no thread and releases
// no COM object.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_process.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

// From main's end to the process's end.
constexpr ULONGLONG kEndBoundMs = 5000;

class ExitTest : public UtilityTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(ExitTest, AProgramWithoutTheDestroyCallEnds) {
  auto camera = Plug(L"5678", L"7&7e570e01&0&0000");
  DWORD code = 99;
  const ULONGLONG start = GetTickCount64();
  // A hang is ended after the bound, and its exit code is then STILL_ACTIVE.
  const std::string out = RunProgramAt(ExeFolder() + L"utility_exit_probe.exe", GetParam(), &code,
                                       20000, false);
  const ULONGLONG end = GetTickCount64();
  const ULONGLONG ms = end - start;
  ASSERT_NE(code, STILL_ACTIVE) << "still running after " << ms << " ms:\n" << out;
  EXPECT_EQ(code, 0u) << out;
  EXPECT_NE(out.find("create=0"), std::string::npos) << out;
  EXPECT_NE(out.find("render=0"), std::string::npos) << "no preview ran:\n" << out;
  const size_t leaving = out.find("leaving at ");
  ASSERT_NE(leaving, std::string::npos) << out;
  const ULONGLONG leftAt = std::strtoull(out.c_str() + leaving + 11, nullptr, 10);
  ASSERT_GE(end, leftAt) << out;
  // Nothing at the end waits: a join or a bounded wait in the library's detach (its longest,
  // the capture timer's, is 5 s) would show here. A loaded machine's process end under Wine
  // stays well inside it.
  EXPECT_LT(end - leftAt, kEndBoundMs) << "the probe took " << end - leftAt << " ms to end";
  std::printf("the probe (%ls) took %llu ms from start to its end, %llu ms of it after main\n",
              GetParam(), ms, end - leftAt);
}

INSTANTIATE_TEST_SUITE_P(Ends, ExitTest, ::testing::Values(L"exit", L"free"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           return std::string(info.param[0] == L'e' ? "Exit" : "FreeLibrary");
                         });

}  // namespace
