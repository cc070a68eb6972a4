// Test helpers for the decoder: guarded buffers, frames made with libjpeg-turbo, the reference
// YUY2 of a frame and a small segment builder for crafted headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "jpeg_decoder.h"

namespace jpegtest {

// Bytes that end right before a PROT_NONE page and start right after another one (up to the
// requested alignment), so reading or writing past either end faults.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size, size_t alignment = 1);
  GuardedBuffer(const std::vector<uint8_t>& contents);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_ = nullptr;
  size_t mapped_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

std::unique_ptr<JpegDecoder> MakeDecoder();

// Sampling of the first component; chroma is 1 x 1.
struct Sampling {
  int h, v;
};

struct EncodeOptions {
  int width = 64, height = 64;
  Sampling sampling{2, 1};
  int quality = 75;
  int restartInterval = 0;  // in MCUs
  uint32_t seed = 1;
};

// Baseline, standard Huffman tables (no optimisation), JFIF header.
std::vector<uint8_t> EncodeJpeg(const EncodeOptions& options);

// libjpeg-turbo's decode of the same bytes to planes, laid out as our YUY2; `compared` marks bytes
// that carry a value (the chroma of a half pixel pair at an odd width carries none).
struct ReferenceFrame {
  std::vector<uint8_t> yuy2;
  std::vector<uint8_t> compared;
};
ReferenceFrame ReferenceYuy2(const std::vector<uint8_t>& jpeg, int width, int height, Sampling s);

// Largest absolute difference over the compared bytes.
int MaxDifference(const ReferenceFrame& ref, const uint8_t* ours);

// Segment builder for crafted frames.
class FrameBuilder {
 public:
  FrameBuilder& Bytes(std::initializer_list<uint8_t> b);
  FrameBuilder& Bytes(const std::vector<uint8_t>& b);
  FrameBuilder& Soi() { return Bytes({0xFF, 0xD8}); }
  FrameBuilder& Eoi() { return Bytes({0xFF, 0xD9}); }
  // Marker with a length field that counts the payload plus two.
  FrameBuilder& Segment(uint8_t marker, const std::vector<uint8_t>& payload);
  // Both 8-bit tables: table 0 filled with q0, table 1 with q1.
  FrameBuilder& Dqt(uint8_t q0 = 1, uint8_t q1 = 1);
  FrameBuilder& Sof(uint8_t marker, int width, int height, Sampling s = {2, 1},
                    uint8_t quant0 = 0, uint8_t quant1 = 1);
  // Scan of the three components 1, 2, 3 with tables 0/0, 1/1, 1/1.
  FrameBuilder& Sos();
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

// Where the frame's start-of-scan marker lies (the frame's size when it has none).
size_t FindScan(const std::vector<uint8_t>& jpeg);
// The scan header of our three-component frames ends this far after its marker.
constexpr size_t kScanHeaderBytes = 2 + 12;

// A complete small frame: SOI, DQT, SOF0, SOS, no entropy bytes, EOI (decodes flat grey).
std::vector<uint8_t> FlatFrame(int width, int height, Sampling s = {2, 1});

// Writes Huffman-coded bits with 0xFF stuffing, padded with 1-bits.
class BitWriter {
 public:
  void Put(uint32_t code, int length);
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

}  // namespace jpegtest
