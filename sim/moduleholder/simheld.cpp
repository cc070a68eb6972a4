// A module with nothing in it but its name on disk: held loaded by simmoduleholder.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
