// A page site that behaves like the Windows property frame: it creates the pages (by their
// registered class, or in process), gives each its site and the object (a page whose SetObjects
// fails is left out, as the frame does), shows one page at a time in its own window (deactivating
// the one before) in an area as large as the largest page's GetPageInfo size, applies the dirty
// pages and closes. One implementation for the page-frame
// program and for the tests that host pages in their own process. Single-threaded: every call on
// the thread that made the frame.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "class_factory.h"
#include "com_ptr.h"

namespace qel::pageframe {

class PageFrame {
 public:
  PageFrame();
  ~PageFrame();
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;

  // Creates the page and connects it to object; the SetObjects result (the page joins the frame
  // only when it succeeds).
  HRESULT Add(qel::dshow::CreateInstanceFn create, IUnknown* object);
  // The same for a page made by its registered class, as the Windows frame makes them.
  HRESULT Add(REFCLSID clsid, IUnknown* object);
  size_t Count() const { return pages_.size(); }
  IPropertyPage* Page(size_t i) const { return pages_[i].Get(); }
  // The page's tab text; empty when it gives none.
  std::wstring Title(size_t i) const;
  // The page's own size from GetPageInfo, in pixels; 0 x 0 when it gives none.
  SIZE PageSize(size_t i) const;
  // Where the frame shows every page: at its margin, as large as the largest page.
  RECT PageArea() const;
  // The controls of the shown page (its own and those of a dialog it embeds) that reach outside
  // the page's own size or its window, described; empty when all lie inside.
  std::vector<std::wstring> ControlsOutsideShownPage() const;
  // The tab switch: the shown page is deactivated, page i activated in the frame window.
  HRESULT Show(size_t i);
  // The window of the shown page; null when none is shown.
  HWND PageWindow() const;
  // The control with the id anywhere inside the shown page (the page's own dialog or one it
  // embeds); null when there is none.
  HWND Control(int id) const;
  HWND Window() const { return window_; }
  // Apply to every page that reports itself dirty; the number of pages applied.
  int Apply();
  // Deactivates the shown page, disconnects every page, lets them go.
  void Close();
  // PROPPAGESTATUS_DIRTY reports received from the pages.
  int DirtyReports() const;

 private:
  class Site;
  HRESULT Join(const qel::dshow::ComPtr<IPropertyPage>& page, IUnknown* object);
  HWND window_ = nullptr;
  std::vector<qel::dshow::ComPtr<IPropertyPage>> pages_;
  Site* site_ = nullptr;
  int shown_ = -1;
};

// Runs the thread's pending messages.
void PumpMessages();

// Every window inside page (at any depth) whose rectangle reaches outside (0, 0) to size in the
// page's client coordinates, as "<id> \"<text>\" at <left>,<top>-<right>,<bottom>"; *checked (when
// given) counts the windows looked at. Works on a page of another thread too.
std::vector<std::wstring> ControlsOutside(HWND page, SIZE size, int* checked = nullptr);
// The same against an area of the page's client coordinates (what a frame shows of the page).
std::vector<std::wstring> ControlsOutside(HWND page, const RECT& area, int* checked = nullptr);

// The screen rectangle of the visible window inside page (at any depth) whose bottom lies lowest
// among those that draw something of their own (no dialog holding others, no static without
// text); false when there is none.
bool LowestDrawingControl(HWND page, RECT* found);

}  // namespace qel::pageframe
