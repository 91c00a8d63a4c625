#include "util/picture_png.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <vector>

namespace kvq::util {

std::optional<std::string> PictureToPng(std::string_view picture_bytes) {
  if (picture_bytes.empty()) return std::nullopt;
  try {
    // imdecode does not write through the buffer; Mat only has no const form.
    const cv::Mat raw(1, static_cast<int>(picture_bytes.size()), CV_8UC1,
                      const_cast<char*>(picture_bytes.data()));
    const cv::Mat picture = cv::imdecode(raw, cv::IMREAD_UNCHANGED);
    if (picture.empty()) return std::nullopt;
    std::vector<std::uint8_t> png;
    if (!cv::imencode(".png", picture, png)) return std::nullopt;
    return std::string(png.begin(), png.end());
  } catch (const cv::Exception&) {  // a codec's refusal of hostile data
    return std::nullopt;
  }
}

}  // namespace kvq::util
