// A camera tool's use of the video exports: the preview of the first video device whose name holds
// the given text in a window of its own for a few seconds, a format change, a preview snapshot and
// a still snapshot (saved, not opened), and the preview window saved as a PNG picture.
//   qel_preview_demo.exe <device name part> <screenshot.png> [seconds]
#define STRSAFE_NO_DEPRECATE
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qel_utility.h"

namespace {

void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

bool PngEncoder(CLSID* clsid) {
  UINT count = 0, bytes = 0;
  Gdiplus::GetImageEncodersSize(&count, &bytes);
  if (bytes == 0) return false;
  std::vector<BYTE> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, bytes, codecs);
  for (UINT i = 0; i < count; ++i)
    if (std::wstring(codecs[i].MimeType) == L"image/png") {
      *clsid = codecs[i].Clsid;
      return true;
    }
  return false;
}

// The window's client area as it shows now, saved as PNG.
bool SaveWindow(HWND window, const std::wstring& path) {
  RECT r{};
  GetClientRect(window, &r);
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateCompatibleBitmap(source, r.right, r.bottom);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, r.right, r.bottom, source, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  bool ok = false;
  {
    Gdiplus::Bitmap picture(bitmap, nullptr);
    CLSID png;
    ok = PngEncoder(&png) && picture.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return ok;
}

std::string Narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qel_preview_demo <device name part> <screenshot.png> [seconds]\n");
    return 2;
  }
  const std::string wanted = Narrow(argv[1]);
  const DWORD seconds = argc > 3 ? static_cast<DWORD>(_wtoi(argv[3])) : 3;
  QEL_CreateDeviceObject();  // COM for this thread (and the device pool, when cameras are found)

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QelPreviewDemo";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"QEL preview", WS_POPUP | WS_VISIBLE,
                                0, 0, 320, 240, nullptr, nullptr, wc.hInstance, nullptr);

  int32_t videos = 0, audios = 0, previews = 0, stills = 0;
  if (QEL_CreateVideoRenderByIndex(0, 0, 0, 0, &videos, &audios, &previews, &stills, window) == 1) {
    std::printf("no video device\n");
    return 1;
  }
  int device = -1;
  for (int i = 0; i < videos && device < 0; ++i) {
    char name[260] = {};
    if (QEL_QueryVideoDeviceName(i, name) == 0) {
      std::printf("video device %d: %s\n", i, name);
      if (std::string(name).find(wanted) != std::string::npos) device = i;
    }
  }
  if (device < 0) {
    std::printf("no video device named like \"%s\"\n", wanted.c_str());
    return 1;
  }
  // Preview format 2 (320x240 on the simulated camera), then 640x480 after the first seconds.
  const int32_t created = QEL_CreateVideoRenderByIndex(device, 0, 2, 0, &videos, &audios, &previews,
                                                       &stills, window);
  std::printf("created=%d preview formats=%d still formats=%d\n", created, previews, stills);
  QEL_SnapshotDisablePopUpImage(1);
  QEL_CountFPS(1);
  Pump(seconds * 1000);

  for (int32_t i = 0; i < previews; ++i) {
    int32_t w = 0, h = 0;
    char name[260] = {};
    if (QEL_QueryPreviewFormatInfo(i, &w, &h, name) == 0 && w == 640 && h == 480 &&
        std::string(name) == "YUY2") {
      QEL_ChangePreviewFormatByIdx(i);
      std::printf("preview format %d: %dx%d %s\n", i, w, h, name);
      break;
    }
  }
  Pump(seconds * 1000);
  int32_t fps = 0;
  QEL_QueryFPSInformation(&fps);
  std::printf("frames per second=%d\n", fps);

  char file[260] = {};
  QEL_SetSnapshotFormat(2, 0);
  const int32_t snapshot = QEL_SnapshotCurrentResolution();
  QEL_QuerySnapshotImageName(file);
  std::printf("preview snapshot=%d %s\n", snapshot, file);
  const int32_t still = QEL_StillPinSnapshot();
  file[0] = '\0';
  QEL_QueryStillSnapshotImageName(file);
  std::printf("still snapshot=%d %s\n", still, file);

  Pump(500);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  const bool saved = SaveWindow(window, argv[2]);
  Gdiplus::GdiplusShutdown(token);
  std::printf("screenshot=%s\n", saved ? "saved" : "failed");

  QEL_DestoryDeviceObject();
  DestroyWindow(window);
  return saved ? 0 : 1;
}
