// Holds modules loaded until an event is set:
//   simmoduleholder <quit event name> <module path> [<module path> ...]
// Once every module is loaded it sets the event "<quit event name>_loaded" (when a test created
// it), then waits for the quit event, at most 5 minutes, and ends with 0. A module that cannot be
// loaded ends it at once with 2; a missing argument with 1.
#include <windows.h>

#include <string>

namespace {

constexpr DWORD kLongestHoldMs = 5 * 60 * 1000;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 1;
  HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
  if (!quit) return 1;
  for (int i = 2; i < argc; ++i)
    if (!LoadLibraryW(argv[i])) return 2;
  const std::wstring loadedName = std::wstring(argv[1]) + L"_loaded";
  if (HANDLE loaded = OpenEventW(EVENT_MODIFY_STATE, FALSE, loadedName.c_str())) {
    SetEvent(loaded);
    CloseHandle(loaded);
  }
  WaitForSingleObject(quit, kLongestHoldMs);
  CloseHandle(quit);
  return 0;
}
