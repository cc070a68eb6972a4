// A page site that behaves like the Windows property frame: it creates the pages, gives each its
// site and the object (a page whose SetObjects fails is left out, as the frame does), shows one page
// at a time in its own window (deactivating the one before), applies the dirty pages and closes.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <vector>

#include "class_factory.h"
#include "com_ptr.h"

namespace tandro::test {

class PageFrame {
 public:
  PageFrame();
  ~PageFrame();
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;

  // Creates the page and connects it to object; the SetObjects result (the page joins the frame
  // only when it succeeds).
  HRESULT Add(qel::dshow::CreateInstanceFn create, IUnknown* object);
  size_t Count() const { return pages_.size(); }
  IPropertyPage* Page(size_t i) const { return pages_[i].Get(); }
  // The tab switch: the shown page is deactivated, page i activated in the frame window.
  HRESULT Show(size_t i);
  // The window of the shown page; null when none is shown.
  HWND PageWindow() const;
  // Apply to every page that reports itself dirty; the number of pages applied.
  int Apply();
  // Deactivates the shown page, disconnects every page, lets them go.
  void Close();
  // PROPPAGESTATUS_DIRTY reports received from the pages.
  int DirtyReports() const;

 private:
  class Site;
  HWND window_ = nullptr;
  std::vector<qel::dshow::ComPtr<IPropertyPage>> pages_;
  Site* site_ = nullptr;
  int shown_ = -1;
};

// Runs the thread's pending messages.
void PumpMessages();

}  // namespace tandro::test
