// A parent window, the library and an empty call log per test; every dialog destroyed after it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_library.h"
#include "recording_callbacks.h"
#include "resource.h"

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Lib().Complete()) << "QELPropertyPage.dll or one of its exports is missing";
    CallRecorder::Get().Reset();
  }
  void TearDown() override {
    Lib().DestroyProcAmp();
    Lib().DestroyCameraControl();
    Lib().DestroyVideoCapturePin();
    PumpMessages();
  }
  static const PageLibrary& Lib() { return PageLibrary::Get(); }
  static CallRecorder& Recorder() { return CallRecorder::Get(); }
  static std::vector<std::string> Calls() { return CallRecorder::Get().TakeCalls(); }

  ParentWindow parent;
};

using CallList = std::vector<std::string>;

// Slider rows as a user sees them with nothing behind them: every control disabled, no number
// shown, no Auto box checked. Rows: anything with property, slider, value, autoBox and label.
template <class Rows>
void ExpectRowsShowNothing(HWND dialog, const Rows& rows) {
  for (const auto& row : rows) {
    for (int id : {row.slider, row.value, row.autoBox, row.label})
      EXPECT_FALSE(ItemEnabled(dialog, id)) << row.property << " " << id;
    EXPECT_EQ(ItemText(dialog, row.value), L"") << row.property;
    EXPECT_FALSE(ItemChecked(dialog, row.autoBox)) << row.property;
  }
}
