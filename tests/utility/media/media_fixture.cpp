/*
 * Builds a four-quadrant grey test picture as YUY2, as a bottom-up RGB24 DIB and as a JPEG, reads
 * pictures back from a window's client area or an image file into top-down BGR, and checks
 * quadrant greys against the expected luma. MediaTest's SetUp records the current user's "My
 * Pictures" shell-folder value and then points it at the test's own folder. TearDown writes the
 * recorded value back, or deletes the value if none existed before. GDI+ is started by a
 * function-local static on first use and shut down when statics are destroyed at program exit.
 */
#include "media_fixture.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>

#include "sim_jpeg_encoder.h"
#include "yuy2_to_rgb.h"

namespace media_test {
namespace {

constexpr wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kMyPictures[] = L"My Pictures";

// Each midline belongs to the right or bottom half: with width 5, width/2 is 2, so columns 2 to 4
// are right and only columns 0 and 1 are left.
Quadrant QuadrantAt(int x, int y, int width, int height) {
  const bool right = x >= width / 2, bottom = y >= height / 2;
  return bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
}

// GDI+ for the whole test program, shut down at its end (never inside DllMain).
class GdiplusScope {
 public:
  GdiplusScope() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  ~GdiplusScope() { Gdiplus::GdiplusShutdown(token_); }

 private:
  ULONG_PTR token_ = 0;
};

// The static is built only on the first call and destroyed after main returns, so GDI+ stays up
// for every later ReadImageFile.
void StartGdiplus() { static GdiplusScope scope; }

}  // namespace

// Chroma 128 is the neutral YUY2 value, so this yields the grey the converter produces for that
// luma alone.
int GreyOf(uint8_t luma) { return Yuy2PairToRgb(luma, 128, luma, 128).g0; }

std::vector<uint8_t> QuadrantYuy2(int width, int height) {
  // Two bytes per pixel, luma then chroma; every chroma byte is 128, so U and V positions need not
  // be told apart.
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 2];
      p[0] = kQuadrantLuma[QuadrantAt(x, y, width, height)];
      p[1] = 128;
    }
  }
  return frame;
}

std::vector<uint8_t> QuadrantRgb24(int width, int height) {
  // Rounds each row up to a multiple of 4 bytes: width 5 gives 15, plus 3 is 18, masked to 16.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> frame(stride * height);
  for (int y = 0; y < height; ++y) {
    // Picture row y is stored at buffer row height-1-y, so row 0 of the picture is the last row in
    // memory.
    uint8_t* row = &frame[stride * (height - 1 - y)];  // bottom-up
    for (int x = 0; x < width; ++x) {
      // Uses GreyOf so these RGB greys match what the YUY2 frame converts to.
      const auto grey = static_cast<uint8_t>(GreyOf(kQuadrantLuma[QuadrantAt(x, y, width, height)]));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey;
    }
  }
  return frame;
}

std::vector<uint8_t> QuadrantJpeg(int width, int height) {
  const std::vector<uint8_t> yuy2 = QuadrantYuy2(width, height);
  return qel::sim::EncodeJpegFromYuy2(yuy2.data(), width, height, qel::sim::JpegOptions{90, ""});
}

int Picture::Grey(int x, int y) const {
  // No bounds check: x must be in [0, width) and y in [0, height), and bgr must hold
  // width*height*3 bytes.
  const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
  return (p[0] + p[1] + p[2]) / 3;
}

int Picture::QuadrantGrey(Quadrant q) const {
  // Samples at the quarter points, the centre of each quadrant: width 320 gives x 80 for left and
  // 240 for right.
  const int x = (q == kTopRight || q == kBottomRight) ? width * 3 / 4 : width / 4;
  const int y = (q == kBottomLeft || q == kBottomRight) ? height * 3 / 4 : height / 4;
  return Grey(x, y);
}

Picture ReadWindow(HWND window) {
  Picture picture;
  RECT client{};
  GetClientRect(window, &client);
  picture.width = client.right;
  picture.height = client.bottom;
  // A zero or negative client size returns an empty Picture (width 0) without touching GDI.
  if (picture.width <= 0 || picture.height <= 0) return Picture{};
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.width;
  // A negative height makes GetDIBits write rows top-down, matching Picture's layout.
  info.bmiHeader.biHeight = -picture.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HBITMAP bitmap = CreateCompatibleBitmap(source, picture.width, picture.height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, source, 0, 0, SRCCOPY);
  // The bitmap is selected out of the memory DC before GetDIBits reads it.
  SelectObject(memory, old);
  std::vector<uint8_t> bgra(static_cast<size_t>(picture.width) * picture.height * 4);
  GetDIBits(memory, bitmap, 0, picture.height, bgra.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  picture.bgr.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  // Keeps the first three bytes (blue, green, red) of each four-byte pixel and drops the fourth.
  for (size_t i = 0, n = static_cast<size_t>(picture.width) * picture.height; i < n; ++i) {
    std::copy_n(&bgra[i * 4], 3, &picture.bgr[i * 3]);
  }
  return picture;
}

Picture ReadImageFile(const std::wstring& path) {
  StartGdiplus();
  Picture picture;
  Gdiplus::Bitmap image(path.c_str());
  // A file that fails to load leaves picture at width 0, as the header promises.
  if (image.GetLastStatus() != Gdiplus::Ok) return picture;
  picture.width = static_cast<int>(image.GetWidth());
  picture.height = static_cast<int>(image.GetHeight());
  Gdiplus::Rect all(0, 0, picture.width, picture.height);
  Gdiplus::BitmapData data{};
  // LockBits converts to 24-bit BGR; its rows may be padded, so they are copied one by one using
  // Stride.
  if (image.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat24bppRGB, &data) != Gdiplus::Ok) {
    return Picture{};
  }
  picture.bgr.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  for (int y = 0; y < picture.height; ++y) {
    // Stride is signed; the ptrdiff_t cast keeps the row offset in signed arithmetic.
    const auto* row = static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
    std::copy_n(row, static_cast<size_t>(picture.width) * 3,
                &picture.bgr[static_cast<size_t>(y) * picture.width * 3]);
  }
  image.UnlockBits(&data);
  return picture;
}

void ExpectUpright(const Picture& p, int tolerance) {
  // Stops the test on an empty picture before QuadrantGrey indexes into an empty buffer.
  ASSERT_GT(p.width, 0);
  for (int q = kTopLeft; q <= kBottomRight; ++q) {
    EXPECT_NEAR(p.QuadrantGrey(static_cast<Quadrant>(q)), GreyOf(kQuadrantLuma[q]), tolerance)
        << "quadrant " << q;
  }
}

void ExpectTurned(const Picture& p, int tolerance) {
  ASSERT_GT(p.width, 0);
  for (int q = kTopLeft; q <= kBottomRight; ++q) {
    // 3-q swaps top-left with bottom-right and top-right with bottom-left, which is a 180-degree
    // turn.
    EXPECT_NEAR(p.QuadrantGrey(static_cast<Quadrant>(q)), GreyOf(kQuadrantLuma[3 - q]), tolerance)
        << "quadrant " << q;
  }
}

TestWindow::TestWindow(int width, int height) {
  // The window class is registered once per process; the static lambda runs only on the first
  // construction.
  static const ATOM kClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QelMediaTestWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    return RegisterClassW(&wc);
  }();
  (void)kClass;
  window_ = CreateWindowExW(WS_EX_TOPMOST, L"QelMediaTestWindow", L"preview", WS_POPUP | WS_VISIBLE,
                            0, 0, width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
  // Dispatches the messages created with the window so it is shown and painted before tests read
  // it.
  Pump();
}

TestWindow::~TestWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void TestWindow::Pump() {
  MSG msg;
  // PM_REMOVE never blocks: the loop ends as soon as the thread's queue is empty.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void MediaTest::SetUp() {
  StartGdiplus();
  ASSERT_FALSE(folder_.Path().empty());
  // Drops the last character of the temp folder path so Pictures() has no trailing backslash.
  pictures_ = folder_.Path().substr(0, folder_.Path().size() - 1);
  HKEY key = nullptr;
  // RegCreateKeyExW opens the key, creating it if it is absent, with read and write access.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  wchar_t value[MAX_PATH] = L"";
  // RegQueryValueExW takes and returns the size in bytes, not characters.
  DWORD size = sizeof(value);
  hadValue_ = RegQueryValueExW(key, kMyPictures, nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                               &size) == ERROR_SUCCESS;
  if (hadValue_) saved_ = value;
  RegCloseKey(key);
  // The redirect happens last, after the old value is saved, so TearDown can restore it.
  PointPicturesAt(pictures_);
}

void MediaTest::PointPicturesAt(const std::wstring& folder) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_WRITE, &key), ERROR_SUCCESS);
  RegSetValueExW(key, kMyPictures, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void MediaTest::TearDown() {
  HKEY key = nullptr;
  // If the key cannot be opened, nothing is restored.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  if (hadValue_) {
    RegSetValueExW(key, kMyPictures, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(saved_.c_str()),
                   static_cast<DWORD>((saved_.size() + 1) * sizeof(wchar_t)));
  } else {
    // With no value before the test, deleting it leaves the registry as it was found.
    RegDeleteValueW(key, kMyPictures);
  }
  RegCloseKey(key);
}

std::vector<std::wstring> MediaTest::FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // Directories, including "." and "..", are left out.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Sorting makes the list independent of enumeration order, so tests can compare whole vectors.
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string Narrow(const std::wstring& s) {
  std::string out;
  // Keeps only the low byte of each wide character.
  for (wchar_t c : s) out.push_back(static_cast<char>(c));
  return out;
}

bool FileExists(const std::wstring& path) {
  // True for folders as well as files.
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace media_test
