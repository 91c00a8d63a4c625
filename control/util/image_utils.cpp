/*
 * Joins, overlays, compresses and prints pictures that arrive as Base64 text or as file paths. The
 * joining functions decode both inputs to OpenCV matrices, draw them onto a new canvas and encode
 * that as Base64 again. Decoding and encoding go through two helpers that turn OpenCV exceptions
 * into empty results, so the text functions report failure as an empty string. Compressing and
 * printing return result codes.
 */
#include "util/image_utils.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#include "common/base64.h"
#include "common/file_io.h"
#include "common/result_codes.h"
#include "pictures/codecs.h"
#include "platform/fs.h"
#include "platform/print.h"
#include "util/file_utils.h"
#include "util/picture_size.h"

namespace kvq::util {
namespace {

// Longer arguments are pictures in Base64, shorter ones paths.
constexpr std::size_t kBase64ArgumentMin = 1024;

// Checks only the start-of-image marker and the first byte of the next marker; whether the rest
// decodes shows later.
bool IsJpeg(const std::vector<std::uint8_t>& b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool IsPng(const std::vector<std::uint8_t>& b) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), b.begin());
}

cv::Mat Decode(const std::vector<std::uint8_t>& bytes, int flags = cv::IMREAD_UNCHANGED) {
  // Checked on the raw bytes before decoding, so a refused picture costs no pixel memory. Callers
  // see it as an empty matrix, just like a decoding error.
  if (!DecodablePicture(bytes.data(), bytes.size())) return {};
  try {
    // The matrix only wraps the bytes as a single row without copying them. Its constructor takes
    // a non-const pointer, hence the cast.
    return kvq::pictures::Decode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1,
                                const_cast<std::uint8_t*>(bytes.data())),
                        flags);
  } catch (const cv::Exception&) {
    return {};
  }
}

std::string EncodeBase64(const char* ext, const cv::Mat& image, const std::vector<int>& params = {}) {
  std::vector<std::uint8_t> out;
  try {
    if (!kvq::pictures::Encode(ext, image, out, params)) return {};
  } catch (const cv::Exception&) {
    return {};
  }
  return Base64Encode(out.data(), out.size());
}

// A JPEG decodes to one or three channels; the canvas takes the first
// picture's, the second is converted to it.
cv::Mat ToChannelsOf(const cv::Mat& image, int channels) {
  // The returned matrix shares its pixels with the input here; only a conversion allocates new
  // ones.
  if (image.channels() == channels) return image;
  cv::Mat out;
  cv::cvtColor(image, out, channels == 1 ? cv::COLOR_BGR2GRAY : cv::COLOR_GRAY2BGR);
  return out;
}

// Row of the top edge for a picture of height h whose bottom row sits y rows
// above the bottom of a canvas of height canvas_h.
int TopRow(int canvas_h, int h, int y_from_bottom) { return canvas_h - h - y_from_bottom; }

// A picture argument: a path up to 1024 characters, Base64 data beyond.
std::optional<std::vector<std::uint8_t>> PictureBytes(std::string_view arg) {
  // Exactly 1024 characters still count as a path; 1025 are decoded as Base64.
  if (arg.size() > kBase64ArgumentMin) return Base64DecodeText(arg);
  return ReadWholeFile(arg);
}

// 4-channel picture with its alpha, or the picture with an opaque alpha.
cv::Mat WithAlpha(const cv::Mat& image) {
  cv::Mat out;
  switch (image.channels()) {
    case 4:
      // Shares the input's pixels, so the result must not be written to.
      return image;
    case 3:
      cv::cvtColor(image, out, cv::COLOR_BGR2BGRA);
      return out;
    // Reached for grey pictures; the conversion takes one channel and throws on other counts.
    default:
      cv::cvtColor(image, out, cv::COLOR_GRAY2BGRA);
      return out;
  }
}

}  // namespace

std::string CombineImage(std::string_view image1, std::string_view image2, int mode) {
  if (image1.empty() || image2.empty()) return {};
  const std::vector<std::uint8_t> bytes_a = Base64DecodeText(image1);
  const std::vector<std::uint8_t> bytes_b = Base64DecodeText(image2);
  // Text that is not Base64 of a JPEG ends here, before any decoding of pixels.
  if (!IsJpeg(bytes_a) || !IsJpeg(bytes_b)) return {};
  const cv::Mat a = Decode(bytes_a);
  cv::Mat b = Decode(bytes_b);
  if (a.empty() || b.empty()) return {};
  b = ToChannelsOf(b, a.channels());

  cv::Mat canvas;
  cv::Rect at_a, at_b;
  // A non-zero mode sets the pictures side by side, the first on the left, each centred
  // vertically. Mode 0 stacks them, each centred horizontally.
  if (mode != 0) {
    const int h = std::max(a.rows, b.rows);
    canvas = cv::Mat::zeros(h, a.cols + b.cols, a.type());
    at_a = {0, TopRow(h, a.rows, (h - a.rows) / 2), a.cols, a.rows};
    // With heights 100 and 60 the second picture sits 20 rows above the bottom, so its top row is
    // 100 - 60 - 20 = 20. With height 61 the halved difference is 19 and the top row is again 20.
    at_b = {a.cols, TopRow(h, b.rows, (h - b.rows) / 2), b.cols, b.rows};
  } else {
    const int w = std::max(a.cols, b.cols);
    const int h = a.rows + b.rows;
    canvas = cv::Mat::zeros(h, w, a.type());
    at_a = {(w - a.cols) / 2, TopRow(h, a.rows, 0), a.cols, a.rows};
    // The offset counts from the bottom, so the second picture lands above the first: with heights
    // 100 and 60 the canvas has 160 rows, the first starts at row 60 and the second at row 0.
    // Uncovered edges stay black.
    at_b = {(w - b.cols) / 2, TopRow(h, b.rows, a.rows), b.cols, b.rows};
  }
  // A JPEG has no transparent pixels: both are copied whole.
  a.copyTo(canvas(at_a));
  // Size and type have to match the canvas region exactly; otherwise copyTo would allocate a new
  // matrix and leave the canvas unchanged. That is why the channels were matched above.
  b.copyTo(canvas(at_b));
  return EncodeBase64(".jpg", canvas);
}

// Lays the signature over the fingerprint, both centred on a white canvas as large as the larger
// width and height. Each argument may be a path or Base64, but both have to be PNG.
std::string MixImage(std::string_view sign_name, std::string_view finger_print) {
  if (sign_name.empty() || finger_print.empty()) return {};
  const std::optional<std::vector<std::uint8_t>> sign_bytes = PictureBytes(sign_name);
  const std::optional<std::vector<std::uint8_t>> finger_bytes = PictureBytes(finger_print);
  if (!sign_bytes || !finger_bytes || !IsPng(*sign_bytes) || !IsPng(*finger_bytes)) return {};
  const cv::Mat sign_raw = Decode(*sign_bytes);
  const cv::Mat finger_raw = Decode(*finger_bytes);
  // The loops below read four 8-bit values per pixel; a 16-bit PNG would be misread, so it is
  // refused.
  if (sign_raw.empty() || finger_raw.empty() || sign_raw.depth() != CV_8U ||
      finger_raw.depth() != CV_8U) {
    return {};
  }
  const cv::Mat sign = WithAlpha(sign_raw);
  const cv::Mat finger = WithAlpha(finger_raw);

  const int w = std::max(sign.cols, finger.cols);
  const int h = std::max(sign.rows, finger.rows);
  cv::Mat canvas(h, w, CV_8UC3, cv::Scalar(255, 255, 255));
  // The fingerprint: AND with the white canvas, so it shows as it is; its
  // transparent pixels leave the canvas white.
  cv::Mat under = canvas(cv::Rect((w - finger.cols) / 2, (h - finger.rows) / 2, finger.cols, finger.rows));
  for (int y = 0; y < finger.rows; ++y) {
    const cv::Vec4b* src = finger.ptr<cv::Vec4b>(y);
    cv::Vec3b* dst = under.ptr<cv::Vec3b>(y);
    for (int x = 0; x < finger.cols; ++x) {
      // Alpha only switches a pixel on or off: 1 counts the same as 255, and nothing is blended.
      if (src[x][3] == 0) continue;
      for (int c = 0; c < 3; ++c) dst[x][c] &= src[x][c];
    }
  }
  // The signature replaces the canvas wherever it is not transparent.
  cv::Mat over = canvas(cv::Rect((w - sign.cols) / 2, (h - sign.rows) / 2, sign.cols, sign.rows));
  // Has to run after the fingerprint, since it overwrites: where both have a visible pixel, the
  // signature's colour wins.
  for (int y = 0; y < sign.rows; ++y) {
    const cv::Vec4b* src = sign.ptr<cv::Vec4b>(y);
    cv::Vec3b* dst = over.ptr<cv::Vec3b>(y);
    for (int x = 0; x < sign.cols; ++x) {
      if (src[x][3] != 0) dst[x] = cv::Vec3b(src[x][0], src[x][1], src[x][2]);
    }
  }
  return EncodeBase64(".png", canvas);
}

// Re-encodes a picture file as JPEG. The quality is the low byte of rate, capped at 100: 80 stays
// 80, 200 becomes 100, 256 becomes 0 and -1 becomes 100.
int CompressImage(std::string_view src_file_name, int rate, std::string_view dest_file_name) {
  if (src_file_name.empty() || dest_file_name.empty()) return kErrInvalidArg;
  const std::optional<std::vector<std::uint8_t>> src = ReadWholeFile(src_file_name);
  if (!src) return kErrLocalFile;
  // Asks for three colour channels, so grey pictures and those with alpha reach the encoder in one
  // form.
  const cv::Mat image = Decode(*src, cv::IMREAD_COLOR);
  if (image.empty()) return kErrLocalFile;
  // Only the low byte counts; JPEG qualities end at 100.
  const int quality = std::min(rate & 0xFF, 100);
  std::vector<std::uint8_t> out;
  try {
    if (!kvq::pictures::Encode(".jpg", image, out, {cv::IMWRITE_JPEG_QUALITY, quality})) return kErrLocalFile;
  } catch (const cv::Exception&) {
    return kErrLocalFile;
  }
  return WriteWholeFile(dest_file_name, out.data(), out.size()) ? kOk : kErrLocalFile;
}

// Prints a file, or a Base64 picture that is first written to a temporary file named after the
// device number. The same length limit as in PictureBytes tells the two apart.
int PrintImage(std::string_view file_name, int device_number) {
  if (file_name.empty()) return kErrInvalidArg;
  std::string path(file_name);
  bool temporary = false;
  if (file_name.size() > kBase64ArgumentMin) {
    const std::vector<std::uint8_t> bytes = Base64DecodeText(file_name);
    if (bytes.empty()) return kErrLocalFile;
    path = TempFilePath(device_number, ".jpg");
    if (!WriteWholeFile(path, bytes.data(), bytes.size())) return kErrLocalFile;
    temporary = true;
  }
  // Stays the result when the file does not exist; a print job that could not be queued gives
  // kErrUnreachable instead.
  int rc = kErrLocalFile;
  if (plat::FileExists(path)) {
    rc = plat::PrintFile(path, "KVQ picture") == plat::PrintResult::kQueued ? kOk : kErrUnreachable;
  }
  // Only the file written here is removed; a caller's own file stays.
  if (temporary) plat::RemoveFile(path);
  return rc;
}

std::string PNGToBMP(std::string_view) { return {}; }

}  // namespace kvq::util
