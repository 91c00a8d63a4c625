// The card templates ride inside the library: the two files under resources/
// are assembled into read-only data at build time, so nothing is looked up on
// disk when a card is drawn.
#include <cstddef>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "ops/card_face_pictures.h"
#include "pictures/codecs.h"

// Assembles the file at path into read-only data between the labels name and name_end, so their
// difference is its size in bytes. The popsection puts the assembler back into the section it was
// in; without it the code that follows would land in .rodata.
#define KVQ_EMBED_FILE(name, path)                                         \
  __asm__(".pushsection .rodata\n"                                         \
          ".balign 16\n"                                                   \
          ".hidden " #name "\n"                                            \
          ".hidden " #name "_end\n"                                        \
          #name ":\n"                                                      \
          ".incbin \"" path "\"\n"                                         \
          #name "_end:\n"                                                  \
          ".popsection\n")

KVQ_EMBED_FILE(kvq_card_front_png, KVQ_CARD_FRONT_FILE);
KVQ_EMBED_FILE(kvq_card_back_bmp, KVQ_CARD_BACK_FILE);

extern "C" {
extern const unsigned char kvq_card_front_png[];
extern const unsigned char kvq_card_front_png_end[];
extern const unsigned char kvq_card_back_bmp[];
extern const unsigned char kvq_card_back_bmp_end[];
}

namespace kvq::ops {
namespace {

cv::Mat Decode(const unsigned char* begin, const unsigned char* end, int flags) {
  try {
    // Wraps the embedded bytes as one row without copying them. The cast only satisfies cv::Mat's
    // constructor: the memory is read-only, so a write through this matrix would crash.
    const cv::Mat bytes(1, static_cast<int>(end - begin), CV_8U, const_cast<unsigned char*>(begin));
    return kvq::pictures::Decode(bytes, flags);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// Decoded once, on the first call, and a failed decode is kept as an empty picture too. Copies of
// a cv::Mat share pixels, so clone the template before drawing on it.
const cv::Mat& CardFrontTemplate() {
  static const cv::Mat front = [] {
    cv::Mat m = Decode(kvq_card_front_png, kvq_card_front_png_end, cv::IMREAD_UNCHANGED);
    // A picture without alpha becomes opaque BGRA. An empty matrix has type CV_8UC1, so a failed
    // decode passes by here and comes out empty below.
    if (m.type() == CV_8UC3) cv::cvtColor(m, m, cv::COLOR_BGR2BGRA);
    return m.type() == CV_8UC4 ? m : cv::Mat();
  }();
  return front;
}

const cv::Mat& CardBackTemplate() {
  static const cv::Mat back = Decode(kvq_card_back_bmp, kvq_card_back_bmp_end, cv::IMREAD_COLOR);
  return back;
}

}  // namespace kvq::ops
