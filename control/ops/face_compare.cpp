#include "ops/face_compare.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/file_io.h"
#include "camera_exchange.h"
#include "common/result_codes.h"
#include "devicelink/hid_endpoint.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "feature_search.h"
#include "platform/fs.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::ops {
namespace {

// An argument of this many characters or more is Base64 picture data.
constexpr std::size_t kMinBase64Argument = 1025;

// A picture argument as a local file; a file made here is removed when the
// comparison ends, whichever way it ends.
class PictureFile {
 public:
  explicit PictureFile(int which) : which_(which) {}
  ~PictureFile() {
    if (temporary_) plat::RemoveFile(path_);
  }
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  // 0, or -7 when a URL cannot be downloaded (-6 when Base64 data cannot be
  // stored).
  int Resolve(std::string_view argument) {
    char name[64];
    if (argument.size() >= kMinBase64Argument) {
      std::snprintf(name, sizeof name, "C:\\Users\\Public\\TestTempImg%d.jpg", which_);
      path_ = name;
      temporary_ = true;
      const std::vector<std::uint8_t> bytes = util::Base64DecodeText(argument);
      return util::WriteWholeFile(path_, bytes.data(), bytes.size()) ? kOk : kErrLocalFile;
    }
    if (util::IsUrl(argument)) {
      std::snprintf(name, sizeof name, "C:\\Users\\Public\\TestTempImg%d%d.jpg", which_,
                    BoundTerminalIndex());
      path_ = name;
      temporary_ = true;
      return util::DownloadToFile(argument, path_) ? kOk : kErrProtocol;
    }
    path_ = std::string(argument);
    return kOk;
  }
  // The picture's bytes; nullopt when missing or empty.
  std::optional<std::vector<std::uint8_t>> Read() const { return util::ReadWholeFile(path_); }

 private:
  int which_;
  std::string path_;
  bool temporary_ = false;
};

}  // namespace

void SetScore(DeviceSession& session, int score) {
  session.UpdateSettings([score](SessionSettings& s) { s.score = score; });
}

int ImageCompare(DeviceSession& session, std::string_view img1, std::string_view img2) {
  if (img1.empty() || img2.empty()) return kErrInvalidArg;
  ExchangeToken exchange;
  if (int rc = session.OpenExchange(exchange); rc != kOk) return rc;
  PictureFile first(1), second(2);
  if (int rc = first.Resolve(img1); rc != kOk) return rc;
  if (int rc = second.Resolve(img2); rc != kOk) return rc;
  const auto bytes1 = first.Read();
  const auto bytes2 = second.Read();
  if (!bytes1 || !bytes2) return kErrLocalFile;

  JsonMessage j;
  j.AddString("Img1", util::Base64Encode(bytes1->data(), bytes1->size()));
  j.AddString("Img2", util::Base64Encode(bytes2->data(), bytes2->size()));
  j.AddInt("type", 0);
  FrameBuffer frame = FrameBuffer::FromPayload(j.ToText(), /*with_crc=*/true);
  if (int rc = session.SendFrame(tag::kImageCompare, frame); rc != kOk) return rc;
  if (int rc = session.ReceiveFrame(tag::kImageCompare, true, false); rc != kOk) return rc;
  JsonMessage answer;
  return answer.Parse(session.reply_payload(), session.reply_length()) &&
                 answer.GetInt("passFlag") == 0
             ? kOk
             : kErrProtocol;
}

AsyncOp MakeFaceFeatureOneToNCompare(std::shared_ptr<DeviceSession> session,
                                     std::string face_feature) {
  return detail::MakeFeatureSearch(std::move(session), detail::kFaceFeature,
                                   std::move(face_feature));
}

AsyncOp MakeGetFrameWithFeature(std::shared_ptr<DeviceSession> session) {
  AsyncOp op;
  op.prepare = [session](ExchangeToken& exchange) {
    if (int rc = detail::OpenCameraExchange(*session, exchange); rc != kOk) return rc;
    JsonMessage j;
    j.AddInt("type", 0);
    j.AddInt("IsAutoCut", session->settings().IsAutoCut);
    FrameBuffer frame = FrameBuffer::FromPayload(j.ToText(), /*with_crc=*/true);
    return session->SendShortFrame(tag::kFrameWithFeature, frame);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    const int rc = session->ReceiveFrame(tag::kFrameWithFeature, true, false);
    if (rc != kOk) {
      exchange.Release();
      if (rc != kCancelled) done(rc, {});
      return;
    }
    JsonMessage answer;
    const bool parsed = answer.Parse(session->reply_payload(), session->reply_length());
    exchange.Release();
    if (!parsed) return done(kErrProtocol, {});
    done(kOk, {{answer.GetString("base64Frame"), answer.GetString("Feature")}, {}});
  };
  return op;
}

}  // namespace kvq::ops
