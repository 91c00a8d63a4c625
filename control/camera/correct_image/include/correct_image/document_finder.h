// Finds a sheet of paper (or a card) in a photograph: its four corners and
// how far it is turned. Used through findEdge2 by the control's auto-cut
// snapshots, and directly by the tools and the measurements.
#pragma once
#include <array>

#include <opencv2/core.hpp>

namespace kvq::correct {

struct DocumentQuad {
  bool found = false;
  // Clockwise from the document's own top-left corner, in image pixels.
  std::array<cv::Point2f, 4> corners{};
  // How far the document is turned, counter-clockwise as seen, in degrees
  // (-45..45). Rotating the image by -angle_deg with cv::getRotationMatrix2D
  // (whose positive angles turn counter-clockwise) makes the document upright.
  double angle_deg = 0;
};

// `image` is 8-bit BGR or grey. Not found: `found` false, the corners those
// of the whole image, angle 0.
DocumentQuad FindDocument(const cv::Mat& image);

// The document cut out and straightened to a rectangle (the mean lengths of
// its opposite sides). The whole image when the quad was not found.
cv::Mat StraightenDocument(const cv::Mat& image, const DocumentQuad& quad);

}  // namespace kvq::correct
