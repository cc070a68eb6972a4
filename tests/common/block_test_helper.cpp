// Holds or checks the shared parameter block from a process of its own.
//   block_test_helper hold <value>    opens (or creates) the block, writes <value> to the first
//                                     3 MP image slot, signals ready, waits for quit
//   block_test_helper check <value>   exits 0 when the first 3 MP image slot holds <value>
#include <windows.h>

#include <cwchar>

#include "shared_param_block.h"
#include "unique_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  SharedParamBlock block;
  if (!block.OpenSharedParamBlock()) return 3;
  int32_t value = static_cast<int32_t>(wcstol(argv[2], nullptr, 10));
  if (wcscmp(argv[1], L"check") == 0) return block.Param()->TandroProcAmp[kBrightness] == value ? 0 : 1;

  block.Param()->TandroProcAmp[kBrightness] = value;
  UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, L"Local\\QelBlockHelperReady"));
  UniqueHandle quit(CreateEventW(nullptr, TRUE, FALSE, L"Local\\QelBlockHelperQuit"));
  SetEvent(ready.Get());
  return WaitForSingleObject(quit.Get(), 30000) == WAIT_OBJECT_0 ? 0 : 4;
}
