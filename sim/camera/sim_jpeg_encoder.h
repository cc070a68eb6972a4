// A small baseline JPEG encoder for the simulated camera's MJPEG frames: 4:2:2 sampling (MCUs of
// 16x8 pixels), the standard quantisation tables scaled by a quality, the standard Huffman tables
// and a restart interval of one MCU row (a DRI segment, RST0 to RST7 in turn between the rows).
// Each MCU row is coded on its own, its DC predictions starting from zero, so a frame can be
// stitched from rows coded at different times. Platform-neutral (built for Windows and natively).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::sim {

struct JpegOptions {
  int quality = 80;      // 1..100
  std::string comment;   // written in a COM segment when not empty
};

// The pieces of one frame size and quality. A frame is the header, then for each MCU row its coded
// bytes and its end (a restart marker, EOI after the last row).
class JpegRowEncoder {
 public:
  // Sizes from 2x1 to 65535x65535; any other makes an encoder that writes nothing.
  JpegRowEncoder(int width, int height, int quality);
  bool Valid() const { return width_ > 0; }
  int Rows() const { return (height_ + 7) / 8; }
  int McusPerRow() const { return (width_ + 15) / 16; }

  // SOI, JFIF, the comment (when not empty), DQT, SOF0, DHT, DRI and SOS.
  void AppendHeader(const std::string& comment, std::vector<uint8_t>* out) const;
  // The entropy-coded bytes of MCU row `row`, padded to a byte with one bits, without a marker.
  // `yuy2` is the packed image's top row; its rows row * 8 to row * 8 + 7 (the last image row
  // standing in for those below it) are read.
  void AppendRow(const uint8_t* yuy2, int row, std::vector<uint8_t>* out) const;
  // RST(row mod 8) after every row but the last, EOI after the last.
  void AppendRowEnd(int row, std::vector<uint8_t>* out) const;

 private:
  int width_, height_;
  uint8_t luma_[64], chroma_[64];  // quantisation tables, natural order
};

// Encodes a packed YUY2 image (Y0 U Y1 V per pixel pair; width even). Returns the whole JPEG file,
// empty for a size the encoder does not take.
std::vector<uint8_t> EncodeJpegFromYuy2(const uint8_t* yuy2, int width, int height,
                                        const JpegOptions& options);

}  // namespace qel::sim
