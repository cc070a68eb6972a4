#include "sim_frame_cache.h"

#include <algorithm>
#include <cstring>

namespace qel::sim {

namespace {
// Entries kept: the pin's format and, while a fault asks for it, its wrong-size MJPEG frame.
constexpr size_t kEntriesKept = 2;
}  // namespace

struct SimFrameCache::Entry {
  struct Span {
    size_t offset = 0, length = 0;
  };

  Entry(SimPixelFormat p, int w, int h, int q)
      : pixel(p), width(w), height(h), quality(q), encoder(w, h, q) {
    std::vector<uint8_t> yuy2(FrameBytes(SimPixelFormat::Yuy2, w, h));
    RenderYuy2(yuy2.data(), w, h, 0);
    switch (pixel) {
      case SimPixelFormat::Yuy2: frame = std::move(yuy2); break;
      case SimPixelFormat::Rgb24:
        frame.resize(FrameBytes(pixel, w, h));
        RenderRgb24(yuy2.data(), frame.data(), w, h);
        break;
      case SimPixelFormat::I420:
        frame.resize(FrameBytes(pixel, w, h));
        RenderI420(yuy2.data(), frame.data(), w, h);
        break;
      case SimPixelFormat::Mjpg: CodeStillRows(yuy2.data()); break;
    }
  }

  // Codes every MCU row below the counter rows once; a row whose samples repeat the row above's
  // (the bars do, all the way down) shares its bytes, since each row starts its own interval.
  void CodeStillRows(const uint8_t* yuy2) {
    firstStill = (CounterRows(height) + 7) / 8;
    rows.assign(static_cast<size_t>(std::max(encoder.Rows(), 0)), Span{});
    const size_t stride = static_cast<size_t>(width) * 2;
    auto line = [&](int row, int y) {
      return yuy2 + static_cast<size_t>(std::min(row * 8 + y, height - 1)) * stride;
    };
    for (int r = firstStill; r < encoder.Rows(); ++r) {
      bool same = r > firstStill;
      for (int y = 0; same && y < 8; ++y)
        same = std::memcmp(line(r, y), line(r - 1, y), stride) == 0;
      if (same) {
        rows[static_cast<size_t>(r)] = rows[static_cast<size_t>(r) - 1];
        continue;
      }
      const size_t at = coded.size();
      encoder.AppendRow(yuy2, r, &coded);
      rows[static_cast<size_t>(r)] = {at, coded.size() - at};
    }
  }

  bool Is(SimPixelFormat p, int w, int h, int q) const {
    return pixel == p && width == w && height == h && quality == q;
  }

  const SimPixelFormat pixel;
  const int width, height, quality;
  std::vector<uint8_t> frame;  // uncompressed: the frame of counter 0
  const JpegRowEncoder encoder;
  int firstStill = 0;          // MJPEG: the first MCU row below the counter rows
  std::vector<uint8_t> coded;  // MJPEG: the coded rows below the counter rows, repeats once
  std::vector<Span> rows;      // MJPEG: each MCU row's bytes in `coded`
};

SimFrameCache::SimFrameCache() = default;
SimFrameCache::~SimFrameCache() = default;

SimFrameCache::Entry& SimFrameCache::Find(SimPixelFormat pixel, int width, int height,
                                          int quality) {
  // Only the MJPEG frame depends on the quality.
  if (pixel != SimPixelFormat::Mjpg) quality = 0;
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& e) { return e->Is(pixel, width, height, quality); });
  if (it != entries_.end()) {
    std::rotate(it, it + 1, entries_.end());
  } else {
    if (entries_.size() >= kEntriesKept) entries_.erase(entries_.begin());
    entries_.push_back(std::make_unique<Entry>(pixel, width, height, quality));
  }
  return *entries_.back();
}

void SimFrameCache::Prepare(SimPixelFormat pixel, int width, int height, int quality) {
  if (width >= 2 && height >= 1) Find(pixel, width, height, quality);
}

const std::vector<uint8_t>& SimFrameCache::Mjpeg(int width, int height, uint32_t counter,
                                                 MjpegFault fault, int quality) {
  int w = width, h = height;
  if (fault == MjpegFault::WrongSize) MjpegWrongSize(&w, &h);
  const Entry& e = Find(SimPixelFormat::Mjpg, w, h, quality);
  jpeg_.clear();
  e.encoder.AppendHeader(MjpegComment(counter, width, height), &jpeg_);
  const int bandRows = CounterRows(h);
  band_.resize(FrameBytes(SimPixelFormat::Yuy2, w, bandRows));
  RenderYuy2(band_.data(), w, bandRows, counter);
  for (int r = 0; r < e.encoder.Rows(); ++r) {
    if (r < e.firstStill) {
      e.encoder.AppendRow(band_.data(), r, &jpeg_);
    } else {
      const Entry::Span s = e.rows[static_cast<size_t>(r)];
      const auto from = e.coded.begin() + static_cast<std::ptrdiff_t>(s.offset);
      jpeg_.insert(jpeg_.end(), from, from + static_cast<std::ptrdiff_t>(s.length));
    }
    e.encoder.AppendRowEnd(r, &jpeg_);
  }
  ApplyMjpegFault(jpeg_, fault);
  return jpeg_;
}

size_t SimFrameCache::Render(SimPixelFormat pixel, int width, int height, uint32_t counter,
                             MjpegFault fault, int quality, uint8_t* dst, size_t capacity) {
  if (!dst || width < 2 || height < 1) return 0;
  if (pixel == SimPixelFormat::Mjpg) {
    const std::vector<uint8_t>& jpeg = Mjpeg(width, height, counter, fault, quality);
    const size_t length = std::min(jpeg.size(), capacity);
    std::memcpy(dst, jpeg.data(), length);
    return length;
  }
  const Entry& e = Find(pixel, width, height, quality);
  if (e.frame.size() > capacity) return 0;
  std::memcpy(dst, e.frame.data(), e.frame.size());
  const int rows = CounterRows(height);
  if (pixel == SimPixelFormat::Yuy2) {
    RenderYuy2(dst, width, rows, counter);
    return e.frame.size();
  }
  band_.resize(FrameBytes(SimPixelFormat::Yuy2, width, rows));
  RenderYuy2(band_.data(), width, rows, counter);
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (pixel == SimPixelFormat::Rgb24) {
    // Bottom-up: the counter rows are the frame's last rows in memory, in the band's own order.
    const size_t stride = FrameBytes(SimPixelFormat::Rgb24, width, 1);
    RenderRgb24(band_.data(), dst + (h - static_cast<size_t>(rows)) * stride, width, rows);
    return e.frame.size();
  }
  // I420: the band's luma rows, then its chroma rows, at the top of each plane.
  converted_.resize(FrameBytes(SimPixelFormat::I420, width, rows));
  RenderI420(band_.data(), converted_.data(), width, rows);
  const size_t cw = (w + 1) / 2, bandLuma = w * static_cast<size_t>(rows);
  const size_t bandChroma = cw * ((static_cast<size_t>(rows) + 1) / 2);
  const size_t plane = cw * ((h + 1) / 2);
  std::memcpy(dst, converted_.data(), bandLuma);
  std::memcpy(dst + w * h, converted_.data() + bandLuma, bandChroma);
  std::memcpy(dst + w * h + plane, converted_.data() + bandLuma + bandChroma, bandChroma);
  return e.frame.size();
}

}  // namespace qel::sim
