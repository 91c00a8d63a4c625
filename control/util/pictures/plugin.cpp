// The codecs plugin: the one module of ours that links OpenCV's codecs.
#include <opencv2/imgcodecs.hpp>

#include "codec_table.h"

namespace {

cv::Mat DecodeBytes(cv::InputArray bytes, int flags) { return cv::imdecode(bytes, flags); }

bool EncodeImage(const std::string& ext, cv::InputArray image, std::vector<uchar>& out,
                 const std::vector<int>& params) {
  return cv::imencode(ext, image, out, params);
}

cv::Mat ReadFile(const std::string& native_path, int flags) { return cv::imread(native_path, flags); }

bool WriteFile(const std::string& native_path, cv::InputArray image, const std::vector<int>& params) {
  return cv::imwrite(native_path, image, params);
}

// Built at compile time with static storage, so the table needs no set-up when the module loads.
constexpr kvq::pictures::CodecTable kTable{DecodeBytes, EncodeImage, ReadFile, WriteFile};

}  // namespace

// C linkage keeps the symbol unmangled, so a loader can look it up by this exact name, and default
// visibility exports it even from a build that hides symbols. The returned pointer is valid only
// while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const kvq::pictures::CodecTable* kvq_picture_codecs_v1() {
  return &kTable;
}
