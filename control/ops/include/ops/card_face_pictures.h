// The ID card's faces as pictures before they are encoded, for callers that
// look at the pixels (tests, the template generator's preview) rather than
// pass the record on.
#pragma once
#include <string_view>

#include <opencv2/core/mat.hpp>

#include "ops/card_faces.h"

namespace kvq::ops {

// Both faces as 8-bit BGR pictures; `status` as ComposeCardFaces reports it
// before encoding (kOk, kNoFrontTemplate, or kEncodeFailed when a face is
// missing, such as a finished front that does not decode).
struct CardFacePictures {
  CardFacesStatus status = CardFacesStatus::kEncodeFailed;
  cv::Mat front;
  cv::Mat back;
};
CardFacePictures DrawCardFaces(const CardTexts& texts, std::string_view photo_base64,
                               std::string_view finished_front_base64);

// The templates as the library carries them, decoded once: the front as
// BGRA, the back as BGR. Empty when the built-in file does not decode.
const cv::Mat& CardFrontTemplate();
const cv::Mat& CardBackTemplate();

// Where the holder's photo goes on the front, and its scale.
inline constexpr int kPhotoLeft = 400;
inline constexpr int kPhotoTop = 90;
inline constexpr double kPhotoScale = 1.7;

}  // namespace kvq::ops
