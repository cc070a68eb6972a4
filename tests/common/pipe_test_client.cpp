// A pipe client process for the tests. Appends "return <label> <time> <result>" to its result
// file and exits with the send's result.
//   pipe_test_client <result file> <label> <hex command>
//   pipe_test_client <result file> <label> raw <completion wait ms> <hex bytes...>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "pipe_client.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  int result = 0;
  if (wcscmp(argv[3], L"raw") == 0) {
    if (argc < 5) return 2;
    std::vector<unsigned char> bytes;
    for (int i = 5; i < argc; ++i) bytes.push_back(static_cast<unsigned char>(wcstoul(argv[i], nullptr, 16)));
    result = SendPipeMessage(bytes.data(), static_cast<DWORD>(bytes.size()), wcstoul(argv[4], nullptr, 10));
  } else {
    result = SendPipeCommand(static_cast<PipeCommand>(wcstoul(argv[3], nullptr, 16)));
  }
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (FILE* f = _wfopen(argv[1], L"a")) {
    fprintf(f, "return %ls %lld %d\n", argv[2], now.QuadPart, result);
    fclose(f);
  }
  return result;
}
