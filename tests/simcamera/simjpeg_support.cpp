/*
 * Decodes JPEG frames with libjpeg and measures their luma against the YUY2 source. Decode
 * installs an error manager whose error_exit longjmps back into Decode and whose message hook
 * counts warnings, so a corrupt frame yields a Decoded with ok false instead of ending the
 * process. It reads the header fields and the COM text, and unless headerOnly is set it
 * decompresses to a grayscale plane. CompareLuma then measures that plane against the source,
 * separating the mean over the whole picture from the worst error in the flat bar interiors.
 */
#include "simjpeg_support.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace qel::sim {
namespace {

// pub must be the first member: OnError and OnMessage cast the jpeg_error_mgr pointer held in
// cinfo.err back to ErrorMgr to reach the jump buffer and the warning counter.
struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int warnings = 0;
};

// libjpeg requires error_exit not to return, so control goes back to the setjmp in Decode with
// value 1.
void OnError(j_common_ptr c) { longjmp(reinterpret_cast<ErrorMgr*>(c->err)->jump, 1); }
// In libjpeg, level -1 is a warning about corrupt data, while levels 0 and above are trace
// messages; only warnings are counted.
void OnMessage(j_common_ptr c, int level) {
  if (level < 0) ++reinterpret_cast<ErrorMgr*>(c->err)->warnings;
}

}  // namespace

Decoded Decode(const std::vector<uint8_t>& jpeg, bool headerOnly) {
  Decoded d;
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  // setjmp returns 0 when first called and nonzero after OnError. On that path ok stays false and
  // the warnings seen so far are kept.
  if (setjmp(err.jump)) {
    d.warnings = err.warnings;
    jpeg_destroy_decompress(&cinfo);
    return d;
  }
  jpeg_create_decompress(&cinfo);
  // COM markers must be requested before jpeg_read_header for them to be kept; 0xFFFF is the
  // largest possible marker length.
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  // TRUE makes a tables-only stream an error instead of a return without an image.
  jpeg_read_header(&cinfo, TRUE);
  d.width = static_cast<int>(cinfo.image_width);
  d.height = static_cast<int>(cinfo.image_height);
  d.progressive = cinfo.progressive_mode != 0;
  d.arithmetic = cinfo.arith_code != 0;
  // Component 0 is luma and component 1 the first chroma component.
  d.h0 = cinfo.comp_info[0].h_samp_factor;
  d.v0 = cinfo.comp_info[0].v_samp_factor;
  d.h1 = cinfo.comp_info[1].h_samp_factor;
  d.v1 = cinfo.comp_info[1].v_samp_factor;
  d.restartInterval = cinfo.restart_interval;
  // If there are several COM markers, the text of the last one is kept.
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_COM) d.comment.assign(reinterpret_cast<char*>(m->data), m->data_length);
  if (!headerOnly) {
    // Asking for grayscale makes libjpeg output just the Y channel of a YCbCr image.
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    d.gray.resize(static_cast<size_t>(d.width) * d.height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = d.gray.data() + static_cast<size_t>(cinfo.output_scanline) * d.width;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Any warnings raised while reading up to EOI, such as a premature end of data, are emitted
    // here, so the count is copied only afterwards.
    jpeg_finish_decompress(&cinfo);
  }
  d.warnings = err.warnings;
  d.ok = true;
  jpeg_destroy_decompress(&cinfo);
  return d;
}

LumaError CompareLuma(const uint8_t* luma, int stride, int step, const uint8_t* yuy2, int width,
                      int height) {
  LumaError r;
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int e =
          std::abs(int(luma[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * step]) -
                   int(yuy2[(static_cast<size_t>(y) * width + x) * 2]));
      sum += e;
      // Finds the bar that holds x and that bar's edges. For example, width 640 and x 85 give bar
      // 1 with edges 80 and 160; x - left is 5, so the pixel is too near an edge to count as
      // inside.
      const int bar = x * 8 / width, left = bar * width / 8, right = (bar + 1) * width / 8;
      if (y >= 24 && x - left >= 8 && right - x >= 8) r.worstInside = std::max(r.worstInside, e);
    }
  // The mean includes the edges and the counter stripe, averaged over every pixel.
  r.mean = sum / (double(width) * height);
  return r;
}

}  // namespace qel::sim
