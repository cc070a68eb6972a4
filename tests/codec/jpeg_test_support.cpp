/*
 * Builds the inputs and expectations for decoder tests: page-guarded buffers, synthetic RGB frames
 * encoded by libjpeg, a reference YUY2 frame decoded by libjpeg-turbo, and hand-assembled
 * segments. EncodeJpeg runs TestImage through libjpeg, then ReferenceYuy2 decodes the same bytes
 * into planes and reshapes them. MaxDifference scores the decoder's output only on the bytes
 * marked as compared. FrameBuilder appends segments in call order, so a frame needs Soi, Dqt, Sof,
 * Sos and Eoi in that sequence, as FlatFrame shows. BitWriter must be finished to flush its
 * partial byte.
 */
#include "jpeg_test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <turbojpeg.h>

namespace jpegtest {

// Layout is one guard page, then a body rounded up to whole pages, then a second guard page. data_
// ends at the body's end and is rounded down to the alignment. Example with page 4096, size 100
// and alignment 64: the body is 4096 bytes and the start is base+8092, rounded down to base+8064.
GuardedBuffer::GuardedBuffer(size_t size, size_t alignment) : size_(size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t body = (size + alignment + page - 1) / page * page;
  mapped_ = body + 2 * page;
  // The whole range is reserved as PROT_NONE, and only the body is opened up afterwards.
  void* p = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("mmap");
  base_ = static_cast<uint8_t*>(p);
  if (mprotect(base_ + page, body, PROT_READ | PROT_WRITE) != 0) throw std::runtime_error("mprotect");
  uintptr_t start = reinterpret_cast<uintptr_t>(base_ + page + body - size);
  start &= ~(static_cast<uintptr_t>(alignment) - 1);
  data_ = reinterpret_cast<uint8_t*>(start);
}

// Uses an alignment of 1, so the copied bytes end exactly at the upper guard page.
GuardedBuffer::GuardedBuffer(const std::vector<uint8_t>& contents) : GuardedBuffer(contents.size()) {
  if (!contents.empty()) std::memcpy(data_, contents.data(), contents.size());
}

GuardedBuffer::~GuardedBuffer() {
  if (base_) munmap(base_, mapped_);
}

std::unique_ptr<JpegDecoder> MakeDecoder() {
  auto d = std::make_unique<JpegDecoder>();
  JpegDecoderInitYuy2(d.get());
  return d;
}

namespace {

// Smooth gradients with texture and noise, so every kind of coefficient occurs.
std::vector<uint8_t> TestImage(int w, int h, uint32_t seed) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  // The seed is mixed by a multiply, then advanced by one LCG step per pixel. noise takes the top
  // five bits of the state, giving -16 to 15.
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>((state >> 24) & 31) - 16;
      // Alternating cells 7 wide and 5 tall give sharp edges, which produce high-frequency
      // coefficients.
      const int checker = (((x / 7) + (y / 5)) & 1) ? 40 : -40;
      int r = (x * 255) / (w > 1 ? w - 1 : 1) + noise;
      int g = (y * 255) / (h > 1 ? h - 1 : 1) + checker / 2 - noise / 2;
      int b = 128 + checker + ((x * y) & 63) - 32;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
      p[1] = static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g));
      p[2] = static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
    }
  }
  return rgb;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const EncodeOptions& o) {
  std::vector<uint8_t> rgb = TestImage(o.width, o.height, o.seed);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = static_cast<JDIMENSION>(o.width);
  cinfo.image_height = static_cast<JDIMENSION>(o.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  // Keeping the standard Huffman tables lets the frame decode with the built-in tables.
  cinfo.optimize_coding = FALSE;
  // Only luma takes the sampling and chroma stays 1x1, so {2,1} gives 4:2:2 and {2,2} gives 4:2:0.
  cinfo.comp_info[0].h_samp_factor = o.sampling.h;
  cinfo.comp_info[0].v_samp_factor = o.sampling.v;
  for (int c = 1; c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.restart_interval = static_cast<unsigned int>(o.restartInterval);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * o.width * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(mem, mem + memSize);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

// Throws if the header's size differs from w by h. Each output pixel gets its luma byte followed
// by Cb on even x or Cr on odd x.
ReferenceFrame ReferenceYuy2(const std::vector<uint8_t>& jpeg, int w, int h, Sampling s) {
  tjhandle tj = tjInitDecompress();
  int jw = 0, jh = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &jw, &jh, &subsamp, &colorspace) != 0 ||
      jw != w || jh != h) {
    tjDestroy(tj);
    throw std::runtime_error("reference header");
  }
  std::vector<uint8_t> planes[3];
  unsigned char* ptrs[3];
  int strides[3];
  for (int i = 0; i < 3; ++i) {
    strides[i] = tjPlaneWidth(i, w, subsamp);
    planes[i].resize(static_cast<size_t>(strides[i]) * tjPlaneHeight(i, h, subsamp));
    ptrs[i] = planes[i].data();
  }
  if (tjDecompressToYUVPlanes(tj, jpeg.data(), jpeg.size(), ptrs, w, strides, h, TJFLAG_ACCURATEDCT) != 0) {
    tjDestroy(tj);
    throw std::runtime_error(tjGetErrorStr2(nullptr));
  }
  tjDestroy(tj);
  ReferenceFrame ref;
  ref.yuy2.assign(static_cast<size_t>(w) * h * 2, 0);
  ref.compared.assign(ref.yuy2.size(), 0);
  for (int y = 0; y < h; ++y) {
    // With vertical subsampling, two output rows share one chroma row.
    const int cy = s.v == 2 ? y / 2 : y;
    const uint8_t* cb = &planes[1][static_cast<size_t>(cy) * strides[1]];
    const uint8_t* cr = &planes[2][static_cast<size_t>(cy) * strides[2]];
    for (int x = 0; x < w; ++x) {
      const size_t at = (static_cast<size_t>(y) * w + x) * 2;
      ref.yuy2[at] = planes[0][static_cast<size_t>(y) * strides[0] + x];
      ref.compared[at] = 1;
      const int pair = x / 2;
      const uint8_t* plane = (x & 1) ? cr : cb;
      if (s.h == 2) {
        ref.yuy2[at + 1] = plane[pair];
        ref.compared[at + 1] = 1;
      } else if (2 * pair + 1 < w) {
        ref.yuy2[at + 1] = static_cast<uint8_t>((plane[2 * pair] + plane[2 * pair + 1]) >> 1);
        ref.compared[at + 1] = 1;
      }
    }
  }
  return ref;
}

int MaxDifference(const ReferenceFrame& ref, const uint8_t* ours) {
  int worst = 0;
  for (size_t i = 0; i < ref.yuy2.size(); ++i) {
    if (!ref.compared[i]) continue;
    const int d = std::abs(static_cast<int>(ref.yuy2[i]) - ours[i]);
    if (d > worst) worst = d;
  }
  return worst;
}

FrameBuilder& FrameBuilder::Bytes(std::initializer_list<uint8_t> b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}

FrameBuilder& FrameBuilder::Bytes(const std::vector<uint8_t>& b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}

FrameBuilder& FrameBuilder::Segment(uint8_t marker, const std::vector<uint8_t>& payload) {
  // The length is big-endian and counts its own two bytes but not the marker. For example, Dqt's
  // 130-byte payload gives 132.
  const size_t length = payload.size() + 2;
  Bytes({0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  return Bytes(payload);
}

FrameBuilder& FrameBuilder::Dqt(uint8_t q0, uint8_t q1) {
  std::vector<uint8_t> p;
  // 0x00 and 0x01 mean 8-bit precision with table id 0 and table id 1.
  p.push_back(0x00);
  p.insert(p.end(), 64, q0);
  p.push_back(0x01);
  p.insert(p.end(), 64, q1);
  return Segment(0xDB, p);
}

FrameBuilder& FrameBuilder::Sof(uint8_t marker, int width, int height, Sampling s, uint8_t quant0,
                                uint8_t quant1) {
  // The payload holds precision 8, big-endian height and width, and three components. Component 1
  // takes s and quant0, while components 2 and 3 are 1x1 with quant1.
  return Segment(marker, {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                          static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 3, 1,
                          static_cast<uint8_t>((s.h << 4) | s.v), quant0, 2, 0x11, quant1, 3, 0x11,
                          quant1});
}

size_t FindScan(const std::vector<uint8_t>& jpeg) {
  // Returns the first 0xFF 0xDA pair anywhere in the bytes.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i;
  }
  return jpeg.size();
}

// The 10-byte payload gives a length of 12, plus the 2 marker bytes, which makes up
// kScanHeaderBytes. The scan covers coefficients 0 to 63 with no approximation bits.
FrameBuilder& FrameBuilder::Sos() { return Segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}); }

std::vector<uint8_t> FlatFrame(int width, int height, Sampling s) {
  FrameBuilder b;
  b.Soi().Dqt().Sof(0xC0, width, height, s).Sos().Eoi();
  return b.data();
}

// Takes the low length bits of code, most significant first. Each full byte is emitted, and a 0xFF
// byte is followed by a stuffed 0x00 so it cannot read as a marker.
void BitWriter::Put(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((code >> i) & 1);
    if (++n_ == 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      if ((acc_ & 0xFF) == 0xFF) out_.push_back(0x00);
      acc_ = 0;
      n_ = 0;
    }
  }
}

std::vector<uint8_t> BitWriter::Finish() {
  while (n_ != 0) Put(1, 1);
  return out_;
}

}  // namespace jpegtest
