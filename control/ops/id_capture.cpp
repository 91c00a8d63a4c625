// The ID capture on the terminal (start 60, stop 61, USB HID) and the upload
// of a face picture and an ID picture on the signature-command channel.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "camera_exchange.h"
#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/report_markers.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "id_record.h"
#include "ops/id_card.h"
#include "pictures/codecs.h"
#include "template_channel.h"
#include "upload_picture.h"
#include "util/picture_size.h"

namespace kvq::ops {
namespace {

// Widest picture, in pixels, that is uploaded without being scaled down.
constexpr int kMaxUploadWidth = 640;
constexpr int kUploadQuality = 50;

}  // namespace

namespace detail {

// Gives the Base64 text to upload, or nullopt when the input is not a decodable JPEG. The format
// is checked on the decoded bytes, so a PNG is refused here even though OpenCV could read it.
std::optional<std::string> UploadPicture(std::string_view base64) {
  const std::vector<std::uint8_t> bytes = util::Base64DecodeText(base64);
  if (util::PictureFormatOf(bytes.data(), bytes.size()) != util::PictureFormat::kJpeg ||
      !util::DecodablePicture(bytes.data(), bytes.size())) {
    return std::nullopt;
  }
  const cv::Mat picture = kvq::pictures::Decode(bytes, cv::IMREAD_UNCHANGED);
  if (picture.empty()) return std::nullopt;
  // A picture that is narrow enough goes out as the caller's own text, which spares it a second
  // lossy JPEG pass. Only the width counts, so a tall, narrow picture is not scaled.
  if (picture.cols <= kMaxUploadWidth) return std::string(base64);
  // One factor serves both sides and keeps the proportions: 1000 x 700 gives 1.5625 and becomes
  // 640 x 448, the height being cut to a whole number.
  const double factor = picture.cols / static_cast<double>(kMaxUploadWidth);
  const int height = static_cast<int>(picture.rows / factor);
  // A very flat strip can round down to no rows: 1300 x 2 gives 2 / 2.03, cut to 0, a size
  // cv::resize cannot produce.
  if (height < 1) return std::nullopt;
  cv::Mat smaller;
  cv::resize(picture, smaller, cv::Size(kMaxUploadWidth, height), 0, 0, cv::INTER_NEAREST);
  std::vector<std::uint8_t> jpeg;
  if (!kvq::pictures::Encode(".jpg", smaller, jpeg, {cv::IMWRITE_JPEG_QUALITY, kUploadQuality}))
    return std::nullopt;
  return util::Base64Encode(jpeg.data(), jpeg.size());
}

}  // namespace detail

namespace {

// Used in both directions: as the record StopIdCapture hands out and as the payload UpdateIdFace
// sends.
std::string CaptureRecord(std::string_view face, std::string_view id) {
  JsonMessage r;
  r.AddString("Base64_Face", face);
  r.AddString("Base64_ID", id);
  return r.ToText();
}

}  // namespace

int StartIdCapture(DeviceSession& session) {
  ExchangeToken exchange;
  if (int rc = detail::OpenCameraExchange(session, exchange, LinkUse::kUsbOnly); rc != kOk)
    return rc;
  if (int rc = session.WriteTag(tag::kStartIdCapture); rc != kOk) return rc;
  return session.ReceiveAnswerTag(tag::kStartIdCapture);
}

int StopIdCapture(DeviceSession& session, std::string* record) {
  // Cleared before the first check, so every failure below leaves the caller an empty record. The
  // pointer must not be null.
  record->clear();
  ExchangeToken exchange;
  const LinkInfo link = session.CheckLink(exchange);
  // The terminal reports itself busy while it captures: that is expected here.
  if (link.result != kOk && !(link.IsBusiness && exchange)) return link.result;
  if (int rc = session.UseLink(LinkUse::kUsbOnly); rc != kOk) return rc;
  if (int rc = session.WriteTag(tag::kStopIdCapture); rc != kOk) return rc;
  if (int rc = session.ReceiveFrame(tag::kStopIdCapture, /*check_crc=*/false, false); rc != kOk)
    return rc;
  JsonMessage answer;
  const bool parsed = answer.Parse(session.reply_payload(), session.reply_length());
  // The parse result is kept in a local so that the reply is freed on the failure path too.
  // Nothing may read the payload after this.
  session.FreeReply();
  if (!parsed) return kErrProtocol;
  std::string text = CaptureRecord(detail::AnswerText(answer, "Base64_Face"),
                                   detail::AnswerText(answer, "Base64_ID"));
  // The limit applies to the whole JSON text, keys included, and a text of exactly that length is
  // already refused.
  if (text.size() >= kCaptureRecordLimit) return kErrBadData;
  *record = std::move(text);
  return kOk;
}

int UpdateIdFace(DeviceSession& session, std::string_view face_base64,
                 std::string_view id_base64) {
  if (face_base64.empty() || id_base64.empty()) return kErrInvalidArg;
  // Both pictures are prepared before anything is sent, so a bad second one leaves the terminal
  // untouched.
  const std::optional<std::string> face = detail::UploadPicture(face_base64);
  if (!face) return kErrInvalidArg;
  const std::optional<std::string> id = detail::UploadPicture(id_base64);
  if (!id) return kErrInvalidArg;
  return detail::SendOnTemplateChannel(session, sigcmd::kIdPictureUpload,
                                       CaptureRecord(*face, *id));
}

}  // namespace kvq::ops
