// A second process on the simulated camera's register port:
//   register_probe <device path> <bank> <count> <start event name>
// Waits for the start event, runs count locked register sequences in the bank and exits with the
// number of reads that did not return their own write (2 when it could not start).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "register_camera.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
  int result = 2;
  {
    auto camera = qel::sim::test::CreateCamera(argv[1]);
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
    if (camera && go && WaitForSingleObject(go, 30000) == WAIT_OBJECT_0) {
      const int mismatches = tandro::test::RunRegisterSequences(
          camera.Get(), static_cast<uint16_t>(std::wcstoul(argv[2], nullptr, 10)),
          static_cast<int>(std::wcstoul(argv[3], nullptr, 10)));
      result = mismatches > 250 ? 250 : mismatches;
    }
    if (go) CloseHandle(go);
  }
  CoUninitialize();
  return result;
}
