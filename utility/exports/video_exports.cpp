// Video exports on the one video object: creation, formats, mirror mode, device and format
// queries, property pages, preview on and off, snapshot settings and the frame rate.
// dshow.h brings strsafe.h, which would rename the standard formatting functions.
#define STRSAFE_NO_DEPRECATE
#include <windows.h>

#include <memory>

#include "grab_renderer.h"
#include "qel_utility.h"
#include "text_conversion.h"
#include "trace_log.h"
#include "video_preview_device.h"
#include "video_state.h"

using namespace qel::utility;

namespace {

// The guard of the (T) exports.
VideoPreviewDevice* TracedDevice() {
  // Traces the missing object before the caller returns 1 for it. The property page, preview,
  // snapshot and FPS exports read g_pVD directly and trace nothing.
  if (!g_pVD) TraceLog(L"g_pVD==NULL!");
  return g_pVD;
}

// The new object replaces the old one after the old one has gone: its deletion waits for its
// capture timer's callback, whose messages may run a handler that destroys or replaces what there
// is meanwhile. What the new object needs is started only then. 1 when the new object did not
// stay (a handler ended it while its graph was built).
int32_t CreateAndRun(std::unique_ptr<VideoPreviewDevice> device) {
  ReplaceVideoObject(nullptr);
  StartVideoSupport();
  // After release the unique_ptr no longer deletes the object, and d is handed to
  // ReplaceVideoObject.
  VideoPreviewDevice* d = device.release();
  ReplaceVideoObject(d);
  // The generation is read after d is installed. A replacement during the build then changes it
  // and is caught below, even when the new object lands at the same address.
  const uint32_t generation = VideoObjectGeneration();
  const int32_t result = d->BuildDesiredGraph();
  // d may already be deleted here, so its address is only compared and never dereferenced.
  if (g_pVD != d || VideoObjectGeneration() != generation) {
    TraceLog(L"g_pVD==NULL!");
    return 1;
  }
  // A result of 1 means there is no usable video device at the stored index, and nothing is run.
  // Any other result, a failing HRESULT included, still runs whatever graph the build left.
  if (result != 1) d->RunGraph();
  return result;
}

int32_t QueryFormat(const std::vector<FormatEntry>& list, int32_t index, int32_t* width,
                    int32_t* height, char* name) {
  // A null pointer or an index outside the list gives -4 before anything is written. A name that
  // does not fit gives -4 after width and height are stored, with name emptied.
  if (!width || !height || !name) return -4;
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return -4;
  const FormatEntry& e = list[static_cast<size_t>(index)];
  *width = e.width;
  *height = e.height;
  return CopyAnsiBounded(e.name, name) ? 0 : -4;
}

// Same rules for a single name: -4 for a null buffer, for an index outside the list, or for a name
// that does not fit in kAnsiTextCapacity bytes with its terminator.
int32_t QueryName(const std::vector<std::wstring>& names, int32_t index, char* buffer) {
  if (!buffer) return -4;
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return -4;
  return CopyAnsiBounded(names[static_cast<size_t>(index)], buffer) ? 0 : -4;
}

}  // namespace

QEL_API int32_t QEL_CALL QEL_CreateVideoRender(int32_t width, int32_t height, HWND window) {
  // Every export opens this scope first and refuses when the call is not admitted for this thread,
  // before it touches g_pVD.
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  // Exports that stop, rebuild or replace the graph are refused while a library modal scope runs.
  // Queries and plain settings such as the mirror mode are not refused.
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_CreateVideoRender");
  // The size goes to the constructor as the current size. No device or format indexes are set
  // here.
  return CreateAndRun(std::make_unique<VideoPreviewDevice>(window, width, height));
}

QEL_API int32_t QEL_CALL QEL_CreateVideoRenderByIndex(int32_t videoIndex, int32_t audioIndex,
                                                      int32_t previewFormatIndex,
                                                      int32_t stillFormatIndex, int32_t* videoCount,
                                                      int32_t* audioCount,
                                                      int32_t* previewFormatCount,
                                                      int32_t* stillFormatCount, HWND window) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  // The count pointers are checked before the modal check and before creation, so a null pointer
  // creates nothing.
  if (!videoCount || !audioCount || !previewFormatCount || !stillFormatCount) return -4;
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_CreateVideoRenderByIndex");
  // A size of 0×0: the build sets the current size from the preview format it selects by index.
  auto created = std::make_unique<VideoPreviewDevice>(window, 0, 0);
  created->SetIndexes(videoIndex, audioIndex, previewFormatIndex, stillFormatIndex);
  // The raw pointer is taken before the move because CreateAndRun releases ownership. Every path
  // that finds the object ended returns 1, so the pointer is used only when the object is still
  // current.
  VideoPreviewDevice* device = created.get();
  const int32_t result = CreateAndRun(std::move(created));
  // A result of 1 covers both a missing video device and an object ended during its build, and in
  // both cases the counts stay unwritten.
  if (result == 1) return 1;
  *videoCount = static_cast<int32_t>(device->VideoDeviceNames().size());
  *audioCount = static_cast<int32_t>(device->AudioDeviceNames().size());
  *previewFormatCount = static_cast<int32_t>(device->PreviewFormats().size());
  *stillFormatCount = static_cast<int32_t>(device->StillFormats().size());
  // The counts are stored even when the build failed with an HRESULT. Lists the build never
  // reached were cleared by its teardown and count 0.
  return result;
}

// A format index outside the list is refused with -4 and stores nothing; a format the pin
// refuses gives 1 (the graph runs on with the format it had).
QEL_API int32_t QEL_CALL QEL_ChangePreviewFormatByIdx(int32_t index) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  VideoPreviewDevice* d = TracedDevice();
  if (!d) return 1;
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_ChangePreviewFormatByIdx");
  // The range is checked against the list, so a bad index returns before the graph is stopped.
  if (index < 0 || static_cast<size_t>(index) >= d->PreviewFormats().size()) return -4;
  d->StopGraph();
  const HRESULT hr = d->SelectPreviewFormatByIndex(index);
  d->RunGraph();
  // S_FALSE from the selection, when the capture pin has no usable stream config, also gives 1.
  return hr == S_OK ? 0 : 1;
}

// A size that no format has is refused with -4 and leaves the preview as it is; a format the pin
// refuses gives 1.
QEL_API int32_t QEL_CALL QEL_ChangePreviewFormatBySize(int32_t width, int32_t height) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  VideoPreviewDevice* d = TracedDevice();
  if (!d) return 1;
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_ChangePreviewFormatBySize");
  // The check uses the same test as SelectPreviewFormatBySize: exact width and height, any
  // subtype.
  if (!d->HasPreviewFormatOfSize(width, height)) return -4;
  d->StopGraph();
  // Unlike the index export, this leaves the stored preview index and the current size unchanged.
  const HRESULT hr = d->SelectPreviewFormatBySize(width, height);
  d->RunGraph();
  return hr == S_OK ? 0 : 1;
}

QEL_API int32_t QEL_CALL QEL_ChangeStillFormatByIdx(int32_t index) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  VideoPreviewDevice* d = TracedDevice();
  if (!d) return 1;
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_ChangeStillFormatByIdx");
  if (index < 0 || static_cast<size_t>(index) >= d->StillFormats().size()) return -4;
  d->StopGraph();
  const HRESULT hr = d->SelectStillFormatByIndex(index);
  // Only a successful selection passes the stored still type on to the still callback.
  if (hr == S_OK && d->StillMediaType()) d->StillCallback()->SetStillFormat(d->StillMediaType());
  d->RunGraph();
  return hr == S_OK ? 0 : 1;
}

QEL_API int32_t QEL_CALL QEL_SetMirrorFlip(int32_t flag) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  VideoPreviewDevice* d = TracedDevice();
  if (!d) return 1;
  // Any nonzero flag selects kMirrorFlip.
  const int32_t mode = flag ? kMirrorFlip : kMirrorNone;
  // The mode is set on the preview renderer, when there is one, and on the still callback, so
  // previews and stills match. A later rebuild carries the renderer's mode over through its kept
  // settings.
  if (d->Renderer()) d->Renderer()->SetMirrorMode(mode);
  d->StillCallback()->SetMirrorMode(mode);
  return 0;
}

// Names come from the lists made at the last build, not from a fresh enumeration.
QEL_API int32_t QEL_CALL QEL_QueryVideoDeviceName(int32_t index, char* buffer) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  VideoPreviewDevice* d = TracedDevice();
  if (!d) return 1;
  return QueryName(d->VideoDeviceNames(), index, buffer);
}

QEL_API int32_t QEL_CALL QEL_QueryAudioDeviceName(int32_t index, char* buffer) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  VideoPreviewDevice* d = TracedDevice();
  if (!d) return 1;
  return QueryName(d->AudioDeviceNames(), index, buffer);
}

QEL_API int32_t QEL_CALL QEL_QueryPreviewFormatInfo(int32_t index, int32_t* width, int32_t* height,
                                                    char* name) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  VideoPreviewDevice* d = TracedDevice();
  if (!d) return 1;
  return QueryFormat(d->PreviewFormats(), index, width, height, name);
}

QEL_API int32_t QEL_CALL QEL_QueryStillFormatInfo(int32_t index, int32_t* width, int32_t* height,
                                                  char* name) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  VideoPreviewDevice* d = TracedDevice();
  if (!d) return 1;
  return QueryFormat(d->StillFormats(), index, width, height, name);
}

QEL_API int32_t QEL_CALL QEL_ShowVideoDevicePropertyPage() {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) return 1;
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_ShowVideoDevicePropertyPage");
  // The frame is shown inside a LibraryModalScope, so exports that check LibraryModalRunning are
  // refused until it closes.
  g_pVD->ShowVideoFilterPropertyFrame();
  return 0;
}

QEL_API int32_t QEL_CALL QEL_ShowAudioDevicePropertyPage() {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) return 1;
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_ShowAudioDevicePropertyPage");
  g_pVD->ShowAudioFilterPropertyFrame();
  return 0;
}

QEL_API int32_t QEL_CALL QEL_VideoDevicePreviewOn(int32_t flag) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) return 1;
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_VideoDevicePreviewOn");
  // Nonzero runs the graph and zero stops it. RunGraph does nothing for an abandoned object or one
  // without a graph, and 0 is returned either way.
  if (flag)
    g_pVD->RunGraph();
  else
    g_pVD->StopGraph();
  return 0;
}

QEL_API int32_t QEL_CALL QEL_ShowVideoDeviceCapturePinDlg(int32_t* formatIndex) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  // Checked before the object, so a null pointer gives -4 even when there is no object.
  if (!formatIndex) return -4;
  VideoPreviewDevice* d = g_pVD;
  if (!d) return 1;
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_ShowVideoDeviceCapturePinDlg");
  // Taken before the dialog, so a replacement made while it is up is caught even at the same
  // address.
  const uint32_t generation = VideoObjectGeneration();
  d->StopGraph();
  const int32_t index = d->ShowVideoCapturePinPropertyPageDlg();
  // The page let the program's messages through: a handler may have ended the object.
  if (g_pVD != d || VideoObjectGeneration() != generation) {
    TraceLog(L"g_pVD==NULL!");
    *formatIndex = -1;
    return 1;
  }
  *formatIndex = index;
  d->SelectPreviewFormatByIndex(index);
  d->RunGraph();
  return 0;
}

QEL_API int32_t QEL_CALL QEL_SetSnapshotFormat(int32_t format, int32_t upscaleType) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) return 1;
  // Only formats 0 to 2 are taken, and upscaleType is passed on as given.
  if (format < 0 || format > 2) return -4;
  // The settings go to the renderer when there is one, and to the still callback in every case.
  if (CGrabRenderer* r = g_pVD->Renderer()) {
    r->SetSnapshotFormat(format);
    r->SetUpscaleType(upscaleType);
  }
  g_pVD->StillCallback()->SetSnapshotFormat(format);
  g_pVD->StillCallback()->SetUpscaleType(upscaleType);
  return 0;
}

QEL_API int32_t QEL_CALL QEL_CountFPS(int32_t flag) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) return 1;
  // Without a renderer the flag goes nowhere and 0 is still returned.
  if (CGrabRenderer* r = g_pVD->Renderer()) r->SetFrameRateCounting(flag);
  return 0;
}

QEL_API int32_t QEL_CALL QEL_QueryFPSInformation(int32_t* framesPerSecond) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  // The pointer is checked before the object, so -4 comes before 1.
  if (!framesPerSecond) return -4;
  if (!g_pVD) return 1;
  CGrabRenderer* r = g_pVD->Renderer();
  *framesPerSecond = r ? r->FramesPerSecond() : 0;
  return 0;
}
