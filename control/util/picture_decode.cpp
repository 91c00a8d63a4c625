#include "util/picture_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "pictures/codecs.h"
#include "util/picture_size.h"

namespace kvq::util {
namespace {

constexpr int kApp1 = JPEG_APP0 + 1;

// The library reports errors and warnings through these; both end the
// decode here, and nothing is printed.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->back, 1);
}

// Level -1 is a warning: the data is damaged and the library would patch it
// (grey for missing rows, a made-up end marker). The general decoder is the
// one that decides what such a frame becomes.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->back, 1);
}

void Silent(j_common_ptr) {}

// Everything the library touches between setjmp and a longjmp lives in
// plain objects of the caller or in the library's own pools, so jumping out
// of it skips no destructor.
bool DecodeJpegDirect(jpeg_decompress_struct* cinfo, JpegErrors* errors, const std::uint8_t* bytes,
                      std::size_t n, PixelLayout layout, DecodedPicture* out) {
  if (setjmp(errors->back) != 0) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(n));
  // Kept only to see that one is there: the general decoder reads the first
  // APP1 as Exif and turns the picture by its orientation.
  jpeg_save_markers(cinfo, kApp1, 8);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (cinfo->marker_list != nullptr) return false;
  if (cinfo->num_components != 1 && cinfo->num_components != 3) return false;
  cinfo->out_color_space = layout == PixelLayout::kBgr ? JCS_EXT_BGR : JCS_EXT_BGRA;
  if (jpeg_start_decompress(cinfo) != TRUE) return false;
  const std::size_t stride = static_cast<std::size_t>(cinfo->output_width) * BytesPerPixel(layout);
  // A size that stays keeps the buffer's storage (and its pages) as it is.
  out->pixels.resize(stride * cinfo->output_height);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[16];
    const JDIMENSION left = cinfo->output_height - cinfo->output_scanline;
    const JDIMENSION count = left < 16 ? left : 16;
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = out->pixels.data() + stride * (cinfo->output_scanline + i);
    if (jpeg_read_scanlines(cinfo, rows, count) == 0) return false;
  }
  // The end marker is read as well: a picture damaged after its last row
  // warns here.
  if (jpeg_finish_decompress(cinfo) != TRUE) return false;
  out->width = static_cast<int>(cinfo->output_width);
  out->height = static_cast<int>(cinfo->output_height);
  return true;
}

}  // namespace

bool DecodeJpegStraight(const std::uint8_t* bytes, std::size_t n, PixelLayout layout, DecodedPicture* out) {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = OnJpegError;
  errors.mgr.emit_message = OnJpegMessage;
  errors.mgr.output_message = Silent;
  const bool ok = DecodeJpegDirect(&cinfo, &errors, bytes, n, layout, out);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) {
    out->width = 0;
    out->height = 0;
  }
  return ok;
}

namespace {

bool DecodeGeneral(const std::uint8_t* bytes, std::size_t n, PixelLayout layout, DecodedPicture* out) {
  cv::Mat bgr;
  try {
    bgr = pictures::Decode(cv::Mat(1, static_cast<int>(n), CV_8UC1, const_cast<std::uint8_t*>(bytes)),
                           cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return false;
  }
  if (bgr.empty() || bgr.type() != CV_8UC3) return false;
  out->width = bgr.cols;
  out->height = bgr.rows;
  out->pixels.resize(static_cast<std::size_t>(bgr.cols) * bgr.rows * BytesPerPixel(layout));
  cv::Mat into(bgr.rows, bgr.cols, layout == PixelLayout::kBgr ? CV_8UC3 : CV_8UC4, out->pixels.data());
  if (layout == PixelLayout::kBgr) {
    bgr.copyTo(into);
  } else {
    cv::cvtColor(bgr, into, cv::COLOR_BGR2BGRA);
  }
  return true;
}

}  // namespace

bool DecodeColourPicture(const std::uint8_t* bytes, std::size_t n, PixelLayout layout, DecodedPicture* out) {
  out->width = 0;
  out->height = 0;
  const bool ok = DecodablePicture(bytes, n) &&
                  ((PictureFormatOf(bytes, n) == PictureFormat::kJpeg && DecodeJpegStraight(bytes, n, layout, out)) ||
                   DecodeGeneral(bytes, n, layout, out));
  if (!ok) {
    out->width = 0;
    out->height = 0;
    out->pixels.clear();
  }
  return ok;
}

}  // namespace kvq::util
