// Pictures in the usual file formats (JPEG, PNG, BMP, GIF's first frame,
// TIFF...; the format is told by the bytes, not by a name) made into a PNG
// file, for requests that carry pictures as PNG. The system's own picture
// loaders do it, so a process that uses it loads no image library of its own.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kvq::plat {

// The PNG file's bytes; nullopt when the bytes are no picture the loaders
// know or the PNG cannot be made. Keeps transparency where the picture has it.
std::optional<std::string> PictureToPng(std::string_view picture_bytes);

}  // namespace kvq::plat
