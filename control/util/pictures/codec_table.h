// What the codecs plugin hands the modules that load it: one table, reached
// through one C symbol so that the loader finds it by name. Plugin and
// loaders are built together, so the table passes C++ types as they are.
#pragma once
#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace kvq::pictures {

struct CodecTable {
  cv::Mat (*decode)(cv::InputArray bytes, int flags);
  bool (*encode)(const std::string& ext, cv::InputArray image, std::vector<uchar>& out,
                 const std::vector<int>& params);
  cv::Mat (*read)(const std::string& native_path, int flags);
  bool (*write)(const std::string& native_path, cv::InputArray image, const std::vector<int>& params);
};

}  // namespace kvq::pictures

#define KVQ_PICTURE_CODECS_ENTRY "kvq_picture_codecs_v1"
