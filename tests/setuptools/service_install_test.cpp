// The service wrapper's name and command line for XYNTService.
#include <gtest/gtest.h>

#include "service_install.h"

namespace {

// Each expected name drops every trailing '.', 'e' and 'x' of the file name. For codex.exe that
// removes e, x, e, '.', x, e and stops at d, giving cod; x.exe and exe.exe lose everything.
TEST(ServiceName, TrailingDotsEsAndXsAreTrimmed) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\Apps\\viewer.exe", L"viewer"},
      {L"C:\\Apps\\tool.exe", L"tool"},
      {L"C:\\Apps\\codex.exe", L"cod"},
      {L"C:\\Apps\\sub\\prog.exe", L"prog"},
      {L"C:\\My Apps\\Tool.EXE", L"Tool.EXE"},  // the trim is case-sensitive
      {L"C:\\Apps\\service", L"servic"},        // a trim, not an extension removal
      {L"C:\\Apps\\x.exe", L""},
      {L"C:\\Apps\\exe.exe", L""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(ServiceNameOf(path), name) << path;
}

TEST(ServiceCommandLine, QuotedOnlyWithBlanks) {
  EXPECT_EQ(ServiceCommandLine(L"C:\\Apps\\viewer.exe"), L"C:\\Apps\\viewer.exe");
  EXPECT_EQ(ServiceCommandLine(L"C:\\My Apps\\viewer.exe"), L"\"C:\\My Apps\\viewer.exe\"");
}

// Both paths give an empty service name, so both calls return false. The host folder does not
// exist either, so no host could have run.
TEST(ServiceCommands, AnEmptyServiceNameRunsAndWritesNothing) {
  const ServiceHost host{L"R:\\no host here"};
  EXPECT_FALSE(InstallService(host, L"C:\\Apps\\x.exe"));
  EXPECT_FALSE(UninstallService(host, L"C:\\Apps\\exe.exe"));
}

}  // namespace
