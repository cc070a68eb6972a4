// Another program of the user: makes a named object first, with default security, and holds it
// until it is ended. Arguments: mutex|event <name> <ready event name>; the ready event (made by
// the test) is set once the object exists. Exits 1 when the object could not be made.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  HANDLE object = nullptr;
  if (wcscmp(argv[1], L"mutex") == 0)
    object = CreateMutexW(nullptr, FALSE, argv[2]);
  else if (wcscmp(argv[1], L"event") == 0)
    object = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
  if (!object || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3])) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  Sleep(INFINITE);
  return 0;
}
