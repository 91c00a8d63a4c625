// A made-up ID card (texts and a drawn holder's photo as Base64 of a JPEG),
// for looking at the composed faces and for measuring their composition.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/base64.h"
#include "ops/card_faces.h"

namespace kvq::samples {

inline ops::CardTexts SampleCardTexts() {
  ops::CardTexts t;
  t.name = "张三丰";
  t.sex = "男";
  t.nation = "汉";
  t.birth = "1990年7月15日";
  t.addr = "北京市东城区某某街道某某胡同18号院3号楼2单元";
  t.id_num = "11010119900715123X";
  t.depart = "北京市公安局东城分局";
  t.validity_time = "2015.07.15-2035.07.15";
  return t;
}

// A chip photo's usual size: head and shoulders on a plain near-white
// background, with a red mark in its top-left corner that shows the mirroring.
inline std::string SampleCardPhotoBase64() {
  cv::Mat photo(126, 102, CV_8UC3, cv::Scalar(245, 250, 241));
  cv::circle(photo, {51, 50}, 28, cv::Scalar(120, 150, 200), cv::FILLED);
  cv::ellipse(photo, {51, 126}, {46, 40}, 0, 180, 360, cv::Scalar(90, 60, 40), cv::FILLED);
  cv::rectangle(photo, {0, 0}, {20, 20}, cv::Scalar(0, 0, 200), cv::FILLED);
  std::vector<std::uint8_t> jpeg;
  cv::imencode(".jpg", photo, jpeg);
  return util::Base64Encode(jpeg.data(), jpeg.size());
}

}  // namespace kvq::samples
