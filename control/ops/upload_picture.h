// The pictures a caller hands the ID capture for the terminal's screen.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kvq::ops::detail {

// The Base64 JPEG as it goes to the terminal: as given when 640 pixels wide
// or narrower, else resampled to 640 wide and re-encoded. nullopt when it is
// no JPEG, or its header promises more pixels than the PC decodes.
std::optional<std::string> UploadPicture(std::string_view base64);

}  // namespace kvq::ops::detail
