#include "util/picture_size.h"

#include <algorithm>
#include <iterator>

namespace kvq::util {
namespace {

std::uint32_t Be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// The segments as the decoder reads them: after the start of image, one
// marker after another, each with its length but for the restart markers and
// TEM, which stand alone. The first frame header names the size; anything the
// decoder would refuse before it (a second start, the end, scan data, bytes
// that are no marker) gives no size.
std::optional<PictureSize> JpegSize(const std::uint8_t* b, std::size_t n) {
  std::size_t at = 2;
  while (at + 2 <= n) {
    if (b[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (at + 4 > n) return std::nullopt;
    const std::uint32_t length = Be16(&b[at + 2]);
    if (length < 2) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
    if (frame) {
      if (length < 8 || at + 9 > n) return std::nullopt;
      return PictureSize{Be16(&b[at + 7]), Be16(&b[at + 5])};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<PictureSize> PngSize(const std::uint8_t* b, std::size_t n) {
  static constexpr std::uint8_t kIhdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (n < 24 || !std::equal(std::begin(kIhdr), std::end(kIhdr), b + 8)) return std::nullopt;
  return PictureSize{Be32(b + 16), Be32(b + 20)};
}

// The header's height is negative for rows stored top-down.
std::optional<PictureSize> BmpSize(const std::uint8_t* b, std::size_t n) {
  if (n < 18) return std::nullopt;
  const std::uint32_t header = Le32(b + 14);
  if (header == 12) {
    if (n < 22) return std::nullopt;
    return PictureSize{Le16(b + 18), Le16(b + 20)};
  }
  if (header < 40 || n < 26) return std::nullopt;
  const auto width = static_cast<std::int32_t>(Le32(b + 18));
  const auto height = static_cast<std::int32_t>(Le32(b + 22));
  if (width < 0 || height == INT32_MIN) return std::nullopt;
  return PictureSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)};
}

}  // namespace

std::optional<PictureFormat> PictureFormatOf(const std::uint8_t* b, std::size_t n) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b == nullptr) return std::nullopt;
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureFormat::kJpeg;
  if (n >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), b)) return PictureFormat::kPng;
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') return PictureFormat::kBmp;
  return std::nullopt;
}

std::optional<PictureSize> DeclaredPictureSize(const std::uint8_t* bytes, std::size_t n) {
  const std::optional<PictureFormat> format = PictureFormatOf(bytes, n);
  if (!format) return std::nullopt;
  switch (*format) {
    case PictureFormat::kJpeg: return JpegSize(bytes, n);
    case PictureFormat::kPng: return PngSize(bytes, n);
    case PictureFormat::kBmp: return BmpSize(bytes, n);
  }
  return std::nullopt;
}

bool DecodablePicture(const std::uint8_t* bytes, std::size_t n) {
  const std::optional<PictureSize> size = DeclaredPictureSize(bytes, n);
  return size && size->width != 0 && size->height != 0 && size->pixels() <= kMaxPicturePixels;
}

}  // namespace kvq::util
