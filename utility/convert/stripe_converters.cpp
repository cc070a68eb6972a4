// Cuts a frame into one stripe per pool slot and runs the stripe kernels on the pool.
#include "stripe_converters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "rgb24_to_rgb32.h"
#include "worker_pool.h"
#include "yuy2_to_rgb.h"

namespace {

enum class Rows { kKept, kReversed };

// A stripe of kYuy2StreamedBytes or more is streamed. Split over several threads, the reads for
// ownership overlap and a frame that fits stays in the cache for the draw, which is faster.

// A YUY2 row: the width rounded down to even, 2 bytes a pixel.
int64_t Yuy2RowStride(int32_t width) { return int64_t{width / 2} * 4; }

// One pass over the stripe, display rows forwards (the order the hardware prefetch and the
// streaming stores serve best): source rows forwards (turned picture) or up from the stripe's
// last row (kept picture). An odd width's converted rows are one pixel short of the display
// rows: the pixel without chroma is painted black (mirrored, it is the row's first pixel).
template <bool kMirrored, bool kStreamed>
void Yuy2Task(void* argument) {
  const auto& t = *static_cast<const StripeTask*>(argument);
  const ptrdiff_t stride = ptrdiff_t{t.width} * 4;
  const auto sourceStride = static_cast<ptrdiff_t>(Yuy2RowStride(t.width));
  const bool odd = t.width % 2 != 0;
  const uint8_t* first = kMirrored ? t.source : t.source + (t.rows - 1) * sourceStride;
  Yuy2ToRgb32Rows(kMirrored && odd ? t.destination + 4 : t.destination, stride, first,
                  kMirrored ? sourceStride : -sourceStride, t.width, t.rows, kMirrored, kStreamed);
  if (!odd) return;
  const ptrdiff_t black = kMirrored ? 0 : stride - 4;
  for (ptrdiff_t row = 0; row < t.rows; ++row) {
    std::memset(t.destination + row * stride + black, 0, 4);
  }
}

void Rgb24Task(void* argument) {
  const auto& t = *static_cast<const StripeTask*>(argument);
  Rgb24ToRgb32(t.source, t.destination, t.width, t.rows, t.rowOrder);
}
void Rgb24MirroredTask(void* argument) {
  const auto& t = *static_cast<const StripeTask*>(argument);
  Rgb24ToRgb32Mirrored(t.source, t.destination, t.width, t.rows, t.rowOrder);
}

int StripeCount(const WorkerPool* pool, int32_t height) {
  const int capacity = pool != nullptr ? pool->Capacity() : 1;
  // More stripes than rows would only add empty jobs.
  return std::max(1, std::min(capacity, static_cast<int>(height)));
}

// Stripe i starts at source row i x (height / stripes); the last one takes the remainder. Kept
// order fills the same display rows; reversed fills the rows that mirror them.
void RunStripes(WorkerPool* pool, void (*task)(void*), const uint8_t* source,
                uint8_t* destination, int32_t width, int32_t height, int64_t sourceStride,
                int32_t rowOrder, Rows order) {
  if (width < 1 || height < 1) return;
  const int64_t destinationStride = int64_t{width} * 4;
  const int64_t limit = std::numeric_limits<ptrdiff_t>::max();
  if (destinationStride > limit / height || sourceStride > limit / height) return;

  const int stripes = StripeCount(pool, height);
  const int32_t rowsPerStripe = height / stripes;
  std::vector<StripeTask> tasks(static_cast<size_t>(stripes));
  std::vector<void*> arguments(static_cast<size_t>(stripes));
  for (int i = 0; i < stripes; ++i) {
    const int32_t first = i * rowsPerStripe;
    const int32_t rows = i + 1 < stripes ? rowsPerStripe : height - first;
    const int32_t displayRow = order == Rows::kKept ? first : height - first - rows;
    tasks[i] = {source + static_cast<ptrdiff_t>(first * sourceStride),
                destination + static_cast<ptrdiff_t>(displayRow * destinationStride), width, rows,
                rowOrder};
    arguments[i] = &tasks[i];
  }
  if (pool != nullptr) {
    pool->RunJobs(task, arguments.data(), stripes);
  } else {
    task(arguments[0]);
  }
}

// Whether the frame's stripes (the first one's rows; the last may have a few more) are written
// with streaming stores.
bool Streamed(const WorkerPool* pool, int32_t width, int32_t height) {
  const int32_t rows = height > 0 ? height / StripeCount(pool, height) : 0;
  // width x 4 x rows >= the bound, without the product.
  return width > 0 && rows > 0 && int64_t{width} * 4 >= (kYuy2StreamedBytes + rows - 1) / rows;
}

}  // namespace

int64_t Rgb24RowStride(int32_t width) { return (int64_t{width} * 3 + 3) / 4 * 4; }

void Yuy2ToRgb32Stripes(WorkerPool* pool, const uint8_t* source, uint8_t* destination,
                        int32_t width, int32_t height) {
  const auto task =
      Streamed(pool, width, height) ? Yuy2Task<false, true> : Yuy2Task<false, false>;
  RunStripes(pool, task, source, destination, width, height, Yuy2RowStride(width), 0,
             Rows::kReversed);
}

void Yuy2ToRgb32MirrorFlipStripes(WorkerPool* pool, const uint8_t* source, uint8_t* destination,
                                  int32_t width, int32_t height) {
  const auto task =
      Streamed(pool, width, height) ? Yuy2Task<true, true> : Yuy2Task<true, false>;
  RunStripes(pool, task, source, destination, width, height, Yuy2RowStride(width), 1,
             Rows::kKept);
}

void Rgb24ToRgb32Stripes(WorkerPool* pool, const uint8_t* source, uint8_t* destination,
                         int32_t width, int32_t height) {
  RunStripes(pool, Rgb24Task, source, destination, width, height, Rgb24RowStride(width), 0,
             Rows::kKept);
}

void Rgb24ToRgb32MirrorFlipStripes(WorkerPool* pool, const uint8_t* source, uint8_t* destination,
                                   int32_t width, int32_t height) {
  RunStripes(pool, Rgb24MirroredTask, source, destination, width, height, Rgb24RowStride(width),
             1, Rows::kReversed);
}
