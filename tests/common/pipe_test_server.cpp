// A pipe server process for the tests: logs each command with its start and end time and runs
// it for a chosen time. Stops itself, through its own pipe, when the quit event is set.
//   pipe_test_server <log file> <command ms> [connect-delay ms] [stop message bytes in hex...]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "command_pipe.h"
#include "pipe_client.h"
#include "pipe_test_names.h"
#include "unique_handle.h"

namespace {

LONGLONG Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

class LoggingHandler : public PipeCommandHandler {
 public:
  LoggingHandler(const std::wstring& log, DWORD ms) : m_ms(ms) { m_file = _wfopen(log.c_str(), L"a"); }
  ~LoggingHandler() override {
    if (m_file) fclose(m_file);
  }
  void RunCommand(PipeCommand command) override {
    Write("begin", command);
    Sleep(m_ms);
    Write("end", command);
  }

 private:
  void Write(const char* what, PipeCommand command) {
    if (!m_file) return;
    fprintf(m_file, "%s %x %lld\n", what, command, Now());
    fflush(m_file);
  }
  FILE* m_file = nullptr;
  DWORD m_ms;
};

struct StopRequest {
  HANDLE quit;
  std::vector<unsigned char> message;
};

DWORD WINAPI StopWhenAsked(void* p) {
  auto* request = static_cast<StopRequest*>(p);
  WaitForSingleObject(request->quit, INFINITE);
  return SendPipeMessage(request->message.data(), static_cast<DWORD>(request->message.size()),
                         kCompletionWaitMs);
}

std::vector<unsigned char> StopMessage(int argc, wchar_t** argv) {
  std::vector<unsigned char> bytes;
  for (int i = 4; i < argc; ++i) bytes.push_back(static_cast<unsigned char>(wcstoul(argv[i], nullptr, 16)));
  if (bytes.empty()) bytes = {0x10, 0, 0, 0};
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  LoggingHandler handler(argv[1], wcstoul(argv[2], nullptr, 10));
  DWORD connectDelay = argc > 3 ? wcstoul(argv[3], nullptr, 10) : 0;

  UniqueHandle pipe(CreateCommandPipe());
  if (!pipe) return 3;
  UniqueHandle quit(CreateEventW(nullptr, TRUE, FALSE, kServerQuitEvent));
  UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, kServerReadyEvent));
  StopRequest request{quit.Get(), StopMessage(argc, argv)};
  HANDLE stopper = CreateThread(nullptr, 0, StopWhenAsked, &request, 0, nullptr);
  UniqueHandle stopperOwner(stopper);
  SetEvent(ready.Get());

  Sleep(connectDelay);
  DWORD result = RunPipeServer(pipe.Get(), handler);
  // The stopper's own send must have seen its completion.
  WaitForSingleObject(stopper, 5000);
  DWORD sent = 0;
  GetExitCodeThread(stopper, &sent);
  return result == 0 && sent == 1 ? 0 : 4;
}
