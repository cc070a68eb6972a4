/*
 * Implements the waiting side of both snapshot hand-overs. Each function takes a ticket from its
 * source; for stills it also finds the filter's still pin and triggers it through IAMVideoControl.
 * WaitForAnswer then loops on the source's done event until the source reports that ticket or the
 * deadline passes. Timeouts are logged with the source's current size.
 */
#include "take_snapshot.h"

#include "com_ptr.h"
#include "frame_image.h"
#include "grab_renderer.h"
#include "still_cap.h"
#include "trace_log.h"

namespace qel::utility {
namespace {

using qel::dshow::ComPtr;

// Waits until `answered` reports the ticket or the time is up. Answers to earlier tickets that
// arrive meanwhile set the event too; they are passed over.
template <typename Answered>
int32_t WaitForAnswer(HANDLE done, DWORD timeoutMs, Answered answered) {
  // The deadline is fixed once, so wake-ups for earlier tickets do not extend the wait: with 5000
  // ms and a stale wake-up at 1200 ms, the next wait is 3800 ms.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    int32_t result = 0;
    if (answered(&result)) return result;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return kImageTimedOut;
    const DWORD wait = WaitForSingleObject(done, static_cast<DWORD>(deadline - now));
    if (wait == WAIT_FAILED) return kImageTimedOut;
    // One last check catches an answer stored just as the time ran out.
    if (wait == WAIT_TIMEOUT) return answered(&result) ? result : kImageTimedOut;
  }
}

bool IsStillPin(IPin* pin) {
  PIN_DIRECTION direction;
  if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) return false;
  // The pin category is read through the pin's IKsPropertySet.
  auto properties = qel::dshow::QueryAs<IKsPropertySet>(pin);
  if (!properties) return false;
  GUID category = GUID_NULL;
  DWORD returned = 0;
  if (FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                             sizeof(category), &returned)) ||
      returned != sizeof(category)) {
    // A call that returns fewer bytes than a GUID is treated as no category.
    return false;
  }
  return category == PIN_CATEGORY_STILL;
}

ComPtr<IPin> FindStillPin(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put())) || !pins) return nullptr;
  for (;;) {
    ComPtr<IPin> pin;
    // Next returns S_FALSE at the end of the pins, which ends the search with null.
    if (pins->Next(1, pin.Put(), nullptr) != S_OK || !pin) return nullptr;
    if (IsStillPin(pin.Get())) return pin;
  }
}

}  // namespace

int32_t TakePreviewSnapshot(CGrabRenderer* renderer, DWORD timeoutMs) {
  if (renderer == nullptr) return kImageNoSource;
  const int32_t ticket = renderer->RequestSnapshot();
  const int32_t result =
      WaitForAnswer(renderer->SnapshotDoneEvent(), timeoutMs, [&](int32_t* r) {
        return renderer->SnapshotAnswered(ticket, r);
      });
  if (result == kImageTimedOut) {
    TraceLog(L"%u ms Time out. width=%d, height = %d", static_cast<unsigned>(timeoutMs),
             renderer->Width(), renderer->Height());
  }
  return result;
}

int32_t TakeStillSnapshot(StillCap* still, IBaseFilter* videoFilter, DWORD timeoutMs) {
  if (still == nullptr || videoFilter == nullptr) return kImageNoSource;
  const int32_t ticket = still->RequestStill();
  // Without a trigger the request stays pending: the next still that arrives is saved.
  auto control = qel::dshow::QueryAs<IAMVideoControl>(videoFilter);
  if (!control) return kImageNoSource;
  ComPtr<IPin> pin = FindStillPin(videoFilter);
  if (!pin) return kImageNoSource;
  // SetMode's result is not checked; the wait alone decides the outcome.
  control->SetMode(pin.Get(), VideoControlFlag_Trigger);
  const int32_t result = WaitForAnswer(still->StillDoneEvent(), timeoutMs, [&](int32_t* r) {
    return still->StillAnswered(ticket, r);
  });
  if (result == kImageTimedOut) {
    TraceLog(L"%u ms Time out. width=%d, height = %d", static_cast<unsigned>(timeoutMs),
             still->Width(), still->Height());
  }
  return result;
}

}  // namespace qel::utility
