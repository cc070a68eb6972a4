// The world of the video export tests: the utility world's simulated cameras and device list, the
// simulated audio source, a preview window of the test's thread and the pictures folder of each
// test (media_fixture.h). Every test ends with the library's objects destroyed.
#pragma once

#include <memory>
#include <string>

#include "media_fixture.h"
#include "utility_world.h"

namespace utility_test {

inline constexpr wchar_t kSimMicrophone[] = L"Sim Microphone QEL";

// The last preview snapshot's name as the library reports it; "?" when it reports none.
std::wstring LastSnapshotName();

class VideoTest : public media_test::MediaTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<SimCamera> PlugCamera(const std::wstring& pid, const std::wstring& instance);
  // The index of the video device whose name is given, in the list the library reports; -1.
  static int VideoIndexOf(const std::wstring& name, int count);
  // The video device of that name with the preview format index, rendered into the window: what
  // QEL_CreateVideoRenderByIndex gives, or 1 when the device is not listed.
  static int32_t OpenByName(const std::wstring& name, int32_t previewIndex, HWND window);
  // Pumps the thread's messages for the time (the renderer resizes the window through them).
  static void PumpFor(DWORD ms);
  // Counts the preview's frames while pumping for the time, then reads the rate into *fps.
  static void MeasurePreviewFps(DWORD ms, int32_t* fps);
};

}  // namespace utility_test
