// The one Sample Grabber callback of the sample host and the tests: records
// every frame the grabber saw (times, flags, length, the simulated camera's
// frame counter read back from its picture, and the bytes when asked for),
// under a lock, for the reading thread to look at while the graph runs.
#pragma once

#include <qedit.h>
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "com_unknown.h"

namespace qel::sim {

struct SampleRecord {
  uint32_t counter =
      0; // the frame (or still) counter in the picture; 0 when unreadable
  bool counterRead = false; // the picture showed a counter
  bool timed =
      false; // a start time (GetTime succeeded, with or without a stop time)
  bool hasTime = false;               // start and stop time (GetTime gave S_OK)
  REFERENCE_TIME start = 0, stop = 0; // 100 ns units
  bool mediaTimed = false;
  LONGLONG mediaStart = 0, mediaStop = 0;
  long length = 0;
  bool syncPoint = false;
  bool goodJpeg =
      false; // MJPEG streams only: IsBaselineJpegOfSize at the connected size
  DWORD arrivedMs = 0;        // GetTickCount when the grabber saw it
  std::vector<uint8_t> bytes; // kept only when asked for
};

// Not counted: its owner keeps it alive longer than the graph that calls it.
class SampleLog : public qel::dshow::UncountedComObject<ISampleGrabberCB> {
public:
  enum class KeepBytes { None, First, All };
  // followTypeChanges: a sample that carries a new media type replaces the
  // connected one.
  explicit SampleLog(KeepBytes keep = KeepBytes::None,
                     bool followTypeChanges = false)
      : keep_(keep), followTypeChanges_(followTypeChanges) {}

  STDMETHODIMP SampleCB(double time, IMediaSample *sample) override;
  STDMETHODIMP BufferCB(double, BYTE *, long) override { return E_NOTIMPL; }

  // The connected type, set before the graph runs.
  void SetFormat(const AM_MEDIA_TYPE &mt);
  std::vector<SampleRecord> Frames();
  size_t Count();
  // Waits until at least n frames arrived; false when they did not within ms.
  bool WaitForCount(size_t n, DWORD ms);
  void Clear();
  GUID Subtype();
  int Width();
  int Height();

private:
  void SetFormatLocked(const AM_MEDIA_TYPE &mt);

  std::mutex lock_;
  std::vector<SampleRecord> frames_;
  const KeepBytes keep_;
  const bool followTypeChanges_;
  GUID subtype_ = GUID_NULL;
  int width_ = 0, height_ = 0;
};

} // namespace qel::sim
