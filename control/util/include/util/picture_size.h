// The size a picture's header declares, read before the picture is decoded:
// a header of a few bytes may promise any size, and the decoder allocates
// the whole picture before it reads a pixel (gigabytes for a few hundred
// bytes of input). Every picture from outside is measured here first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kvq::util {

// The largest picture decoded, in pixels: well above the terminal's cameras
// (13 megapixels) and any signature or photo, and 150 MB as 8-bit BGR.
inline constexpr std::uint64_t kMaxPicturePixels = 50'000'000;

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t pixels() const { return std::uint64_t{width} * height; }
};

enum class PictureFormat { kJpeg, kPng, kBmp };

// The format by its signature; nullopt for any other data.
std::optional<PictureFormat> PictureFormatOf(const std::uint8_t* bytes, std::size_t n);

// The width and height in the header of a JPEG (its frame header, found the
// way the decoder finds it), a PNG (its IHDR) or a BMP; nullopt for other
// data and for a header that is cut short or does not follow the format.
std::optional<PictureSize> DeclaredPictureSize(const std::uint8_t* bytes, std::size_t n);

// The picture declares a size the decoder may allocate: neither side 0, at
// most kMaxPicturePixels in all.
bool DecodablePicture(const std::uint8_t* bytes, std::size_t n);

}  // namespace kvq::util
