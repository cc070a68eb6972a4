// A program that loads QELUtility.dll, opens the preview of the first camera in a window of its
// own and then ends without QEL_DestoryDeviceObject: "exit" returns from main with the library
// loaded, "free" frees the library first. Prints what the calls returned; exit code 0 when it got
// to its end.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace {

using CreateDeviceObject = int32_t(__cdecl*)();
using CreateVideoRender = int32_t(__cdecl*)(int32_t, int32_t, HWND);

template <typename T>
T Resolve(HMODULE module, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void PumpFor(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const bool freeLibrary = std::wcscmp(argv[1], L"free") == 0;
  if (!freeLibrary && std::wcscmp(argv[1], L"exit") != 0) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HMODULE library = LoadLibraryW(L"QELUtility.dll");
  if (!library) return 3;
  auto create = Resolve<CreateDeviceObject>(library, "QEL_CreateDeviceObject");
  auto render = Resolve<CreateVideoRender>(library, "QEL_CreateVideoRender");
  if (!create || !render) return 4;
  const HWND window = CreateWindowExW(0, L"STATIC", L"exit probe", WS_POPUP | WS_VISIBLE, 0, 0,
                                      64, 64, nullptr, nullptr, nullptr, nullptr);
  std::printf("create=%d\n", static_cast<int>(create()));
  std::printf("render=%d\n", static_cast<int>(render(320, 240, window)));
  std::fflush(stdout);
  // Frames flow, so the worker pool and the graph's threads are busy when the program ends.
  PumpFor(1500);
  if (freeLibrary) std::printf("freed=%d\n", FreeLibrary(library) ? 1 : 0);
  // The tick count is the system's: the test measures from here to the process's end.
  std::printf("leaving at %llu\n", static_cast<unsigned long long>(GetTickCount64()));
  std::fflush(stdout);
  return 0;
}
