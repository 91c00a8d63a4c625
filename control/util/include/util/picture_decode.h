// Pictures from outside decoded to 8-bit colour pixels in the layout their
// user needs, once. A JPEG is decoded by the JPEG library straight into that
// layout; what the library alone cannot render exactly as the general picture
// decoder does (other formats, four-component JPEGs, JPEGs carrying APP1
// metadata, which may ask for a turn, and damaged JPEGs, which that decoder
// either refuses or patches its own way) goes through the general decoder
// and is converted. Either way the pixels are the same as the general
// decoder's in colour.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvq::util {

enum class PixelLayout {
  kBgr,   // 3 bytes a pixel: B, G, R
  kBgrx,  // 4 bytes a pixel: B, G, R, 0xFF
};

constexpr int BytesPerPixel(PixelLayout layout) { return layout == PixelLayout::kBgr ? 3 : 4; }

// Rows of width * BytesPerPixel bytes, top to bottom, without gaps.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes a JPEG, PNG or BMP whose declared size is decodable
// (util/picture_size.h); grey pictures come out in colour. `out->pixels`
// keeps its storage when the next picture has the same size, so a caller
// decoding a stream reuses one buffer. False, with `out` empty, when the
// bytes do not decode.
bool DecodeColourPicture(const std::uint8_t* bytes, std::size_t n, PixelLayout layout, DecodedPicture* out);

// The JPEG library's part alone: true when it decoded the JPEG straight
// into `out`; false for what it leaves to the general decoder (see above),
// and for bytes that are no JPEG. The declared size is not checked here.
bool DecodeJpegStraight(const std::uint8_t* bytes, std::size_t n, PixelLayout layout, DecodedPicture* out);

}  // namespace kvq::util
