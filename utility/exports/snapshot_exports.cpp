// Snapshot exports: preview snapshots at the current or another size (also with the OV3640's
// focus and exposure sequences around them), stills, pop-ups and the last file names.
#include <windows.h>

#include "frame_image.h"
#include "grab_renderer.h"
#include "library_state.h"
#include "message_pump.h"
#include "open_last_file.h"
#include "qel_utility.h"
#include "still_cap.h"
#include "take_snapshot.h"
#include "text_conversion.h"
#include "trace_log.h"
#include "video_preview_device.h"
#include "video_state.h"

using namespace qel::utility;

namespace {

// The pop-up switch is the renderer's; without a renderer the still capture keeps the same one.
bool PopUpDisabled(VideoPreviewDevice* d) {
  if (CGrabRenderer* r = d->Renderer()) return r->PopUpDisabled() != 0;
  return d->StillCallback()->PopUpDisabled() != 0;
}

// The preview snapshot, and the file opened when one was written.
int32_t SnapshotAndOpen(VideoPreviewDevice* d) {
  CGrabRenderer* r = d->Renderer();
  const int32_t result = TakePreviewSnapshot(r);
  if (result == kImageSaved) OpenLastFile(r->LastSnapshotFileName(), PopUpDisabled(d));
  return result;
}

// Whether the object held before messages were let through is still the current one.
bool StillCurrent(VideoPreviewDevice* d, uint32_t generation) {
  return g_pVD == d && VideoObjectGeneration() == generation;
}

// Back to the preview format last selected by index: a format of the same size but another
// subtype (MJPG and YUY2 at 320x240) must not come back as the first of that size. A stored index
// that names no format (the pin's own format runs) comes back by the size it had.
void RestorePreviewFormat(VideoPreviewDevice* d, int32_t width, int32_t height) {
  d->StopGraph();
  if (d->SelectPreviewFormatByIndex(d->PreviewFormatIndex()) == S_FALSE)
    d->SelectPreviewFormatBySize(width, height);
  d->RunGraph();
}

// The renderer's last file name, taken while the renderer is certainly alive.
std::wstring SavedFile(CGrabRenderer* r, int32_t result) {
  return r && result == kImageSaved ? r->LastSnapshotFileName() : std::wstring();
}

int32_t SnapshotAtSize(const wchar_t* exportName, int32_t width, int32_t height,
                       int32_t milliseconds) {
  VideoCallScope call;
  VideoPreviewDevice* d = g_pVD;
  if (!d) return 1;
  if (LibraryModalRunning()) return RefuseWhileModal(exportName);
  const uint32_t generation = VideoObjectGeneration();
  const int32_t keptWidth = d->CurrentWidth(), keptHeight = d->CurrentHeight();
  d->StopGraph();
  d->SelectPreviewFormatBySize(width, height);
  d->RunGraph();
  PumpMessagesFor(milliseconds);
  if (!StillCurrent(d, generation)) {
    TraceLog(L"g_pVD==NULL!");
    return 1;
  }
  // Taken after the pause: a rebuild in it may have replaced the renderer.
  CGrabRenderer* r = d->Renderer();
  const int32_t result = TakePreviewSnapshot(r);
  const std::wstring file = SavedFile(r, result);
  RestorePreviewFormat(d, keptWidth, keptHeight);
  if (result == kImageSaved) OpenLastFile(file, PopUpDisabled(d));
  return result;
}

int32_t AutoModeSnapshot(const wchar_t* exportName, bool largest, int32_t width, int32_t height) {
  VideoCallScope call;
  if (!GuardDevice0()) return 1;
  VideoPreviewDevice* d = g_pVD;
  if (!d) return 1;
  if (LibraryModalRunning()) return RefuseWhileModal(exportName);
  const uint32_t generation = VideoObjectGeneration();
  if (largest) {
    width = d->LargestPreviewSize().width;
    height = d->LargestPreviewSize().height;
  }
  const int32_t keptWidth = d->CurrentWidth(), keptHeight = d->CurrentHeight();
  QEL_DoOV3640AF_Reset();
  QEL_DoOV3640AF_Once();
  QEL_CaptureOV3640Before(keptHeight, height, 1, 1);
  QEL_ChangePreviewFormatBySize(width, height);
  CGrabRenderer* r = d->Renderer();
  const int32_t result = TakePreviewSnapshot(r);
  // The renderer may not outlive the pause below (a rebuild from a message handler): its file
  // name is taken now.
  const std::wstring file = SavedFile(r, result);
  r = nullptr;
  QEL_CaptureOV3640After();
  if (StillCurrent(d, generation)) RestorePreviewFormat(d, keptWidth, keptHeight);
  PumpMessagesFor(30);
  // The sensor is given back its preview controls even when the object went meanwhile: the
  // sequences need only the device pool, and skipping them would leave its exposure frozen.
  QEL_CaptureOV3640NightMode(1000);
  QEL_DoOV3640AF_Reset();
  if (!StillCurrent(d, generation)) {
    TraceLog(L"g_pVD==NULL!");
    return 1;
  }
  if (result == kImageSaved) OpenLastFile(file, PopUpDisabled(d));
  return result;
}

}  // namespace

QEL_API int32_t QEL_CALL QEL_SnapshotCurrentResolution() {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) return 1;
  return SnapshotAndOpen(g_pVD);
}

QEL_API int32_t QEL_CALL QEL_SnapshotCurrentResolutionRaw() { return g_pVD ? 0 : 1; }

QEL_API int32_t QEL_CALL QEL_SnapshotMaxResolution(int32_t milliseconds) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) return 1;
  const LargestSize largest = g_pVD->LargestPreviewSize();
  return SnapshotAtSize(L"QEL_SnapshotMaxResolution", largest.width, largest.height, milliseconds);
}

QEL_API int32_t QEL_CALL QEL_SnapshotUserDefineResolution(int32_t width, int32_t height,
                                                          int32_t milliseconds) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  return SnapshotAtSize(L"QEL_SnapshotUserDefineResolution", width, height, milliseconds);
}

QEL_API int32_t QEL_CALL QEL_SnapshotMaxResolutionAutoMode() {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  return AutoModeSnapshot(L"QEL_SnapshotMaxResolutionAutoMode", true, 0, 0);
}

QEL_API int32_t QEL_CALL QEL_SnapshotUserDefineResolutionAutoMode(int32_t width, int32_t height) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  return AutoModeSnapshot(L"QEL_SnapshotUserDefineResolutionAutoMode", false, width, height);
}

QEL_API int32_t QEL_CALL QEL_StillPinSnapshot() {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  VideoPreviewDevice* d = g_pVD;
  if (!d) return 1;
  StillCap* still = d->StillCallback();
  const int32_t result = TakeStillSnapshot(still, d->VideoFilter());
  if (result == kImageSaved) OpenLastFile(still->LastStillFileName(), PopUpDisabled(d));
  return result;
}

QEL_API int32_t QEL_CALL QEL_SnapshotDisablePopUpImage(int32_t flag) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) return 1;
  if (CGrabRenderer* r = g_pVD->Renderer()) r->SetPopUpDisabled(flag);
  g_pVD->StillCallback()->SetPopUpDisabled(flag);
  return 0;
}

QEL_API int32_t QEL_CALL QEL_QuerySnapshotImageName(char* buffer) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!buffer) return -4;
  if (!g_pVD) return 1;
  CGrabRenderer* r = g_pVD->Renderer();
  return CopyAnsiBounded(r ? r->LastSnapshotFileName() : std::wstring(), buffer) ? 0 : -4;
}

QEL_API int32_t QEL_CALL QEL_QueryStillSnapshotImageName(char* buffer) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!buffer) return -4;
  if (!g_pVD) return 1;
  return CopyAnsiBounded(g_pVD->StillCallback()->LastStillFileName(), buffer) ? 0 : -4;
}
