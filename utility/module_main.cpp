// The library's entry point does no work: COM and the pool belong to the exports that made them.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
