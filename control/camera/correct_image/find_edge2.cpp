/*
 * Takes one picture through reading, finding, straightening, encoding and writing, and reports
 * failed steps as a status, with cv::Exception caught before it can reach a C caller.
 */
#include "correct_image/find_edge2.h"

#include <fstream>
#include <vector>

#include "correct_image/document_finder.h"
#include "pictures/codecs.h"

int findEdge2(int /*tuning*/, const char* in_path, const char* out_path, const char* /*reserved*/,
              double* angle, float* corners) {
  if (in_path == nullptr || out_path == nullptr) return -1;
  try {
    const cv::Mat image = kvq::pictures::Read(in_path, cv::IMREAD_COLOR);
    if (image.empty()) return -1;
    // A quad that was not found spans the whole image, so the steps below need no separate case.
    const kvq::correct::DocumentQuad quad = kvq::correct::FindDocument(image);
    const cv::Mat cut = kvq::correct::StraightenDocument(image, quad);
    // JPEG whatever the name's extension says.
    std::vector<std::uint8_t> jpeg;
    if (!kvq::pictures::Encode(".jpg", cut, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95})) return -1;
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    // The stream's failure state persists, so this one test also catches a failed open or write.
    if (!out.flush()) return -1;
    if (angle != nullptr) *angle = quad.angle_deg;
    if (corners != nullptr) {
      for (int i = 0; i < 4; ++i) {
        // Corner 2, for example, fills corners[4] and corners[5]; the caller's array needs room
        // for 8 floats.
        corners[2 * i] = quad.corners[static_cast<std::size_t>(i)].x;
        corners[2 * i + 1] = quad.corners[static_cast<std::size_t>(i)].y;
      }
    }
    return quad.found ? 0 : 1;
  } catch (const cv::Exception&) {
    return -1;
  }
}
