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
