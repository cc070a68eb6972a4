// A program on QELUtility.dll whose standard output the tests read: the library writes two of its
// texts there. "block": the EEPROM block refusal; "focus": one auto-focus command.
#include <cstdio>
#include <cwchar>

#include "qel_utility.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  if (QEL_CreateDeviceObject() != 0) return 3;
  int32_t result = 0;
  if (std::wcscmp(argv[1], L"block") == 0) {
    int32_t buffer[4] = {};
    result = QEL_GetEEPROMBlockData(buffer, 4, 0);
  } else if (std::wcscmp(argv[1], L"focus") == 0) {
    result = QEL_DoOV3640AF_Once();
  } else {
    return 2;
  }
  QEL_DestoryDeviceObject();
  std::printf("\nresult=%d\n", static_cast<int>(result));
  return 0;
}
