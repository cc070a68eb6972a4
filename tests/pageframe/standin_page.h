// A stand-in page that takes more of the frame than the frame gives it: GetPageInfo tells its true
// size, but it puts its window half a page below the top of the rectangle the frame gives it, so
// its lower half lies past the frame's page area. Measured against its own size it looks whole;
// what the frame shows of it is cut. The frame check must find it cut.
#pragma once

#include <windows.h>

namespace qel::pageframe {

// {6B0E7E51-3C4A-4F57-9E2D-1A0C5D7B8E31}
inline constexpr CLSID kCutPageClsid = {
    0x6b0e7e51, 0x3c4a, 0x4f57, {0x9e, 0x2d, 0x1a, 0x0c, 0x5d, 0x7b, 0x8e, 0x31}};

// The page's class, known to this process's COM (as a registered class is) while this lives.
class CutPageClass {
 public:
  CutPageClass();
  ~CutPageClass();
  CutPageClass(const CutPageClass&) = delete;
  CutPageClass& operator=(const CutPageClass&) = delete;
  HRESULT Result() const { return result_; }

 private:
  DWORD cookie_ = 0;
  HRESULT result_ = E_FAIL;
};

}  // namespace qel::pageframe
