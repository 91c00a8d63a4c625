// Pictures read from and written to their file formats (JPEG, PNG, BMP...).
// The codecs and the many libraries behind them are loaded the first time a
// picture is decoded or encoded, not when the program starts: most runs of a
// host never touch a picture. The functions do what OpenCV's imdecode,
// imencode, imread and imwrite do, with the same flags and parameters, and
// throw what those throw; when the codecs cannot be loaded they fail the way
// those do on a bad picture (an empty picture, false).
#pragma once
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>  // the flags and parameters only

#include <string>
#include <vector>

namespace kvq::pictures {

cv::Mat Decode(cv::InputArray bytes, int flags);
bool Encode(const std::string& ext, cv::InputArray image, std::vector<uchar>& out,
            const std::vector<int>& params = {});
cv::Mat Read(const std::string& native_path, int flags = cv::IMREAD_COLOR);
bool Write(const std::string& native_path, cv::InputArray image,
           const std::vector<int>& params = {});

// Whether the codecs are loaded, or can be (this loads them).
bool CodecsAvailable();

}  // namespace kvq::pictures
