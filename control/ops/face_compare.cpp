/*
 * Compares two pictures on the terminal, starts a search for one face feature among many, and
 * fetches a camera frame together with its feature. ImageCompare blocks: it opens the exchange,
 * loads both pictures, sends them as Base64 in one JSON frame and turns the reply into a code. The
 * frame request is split into an AsyncOp instead, where prepare opens the exchange and sends, and
 * work receives the reply, releases the exchange and reports through done.
 */
#include "ops/face_compare.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/file_io.h"
#include "camera_exchange.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "feature_search.h"
#include "json_request.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::ops {
namespace {

// An argument of this many characters or more is Base64 picture data.
constexpr std::size_t kMinBase64Argument = 1025;

// A picture argument's bytes, in two steps so that every download comes
// before any file is read, as the comparison has always reported them:
// Base64 data is decoded and a URL downloaded (-7 when it cannot be); a path
// is only noted.
int Fetch(std::string_view argument, std::optional<std::vector<std::uint8_t>>* bytes) {
  // Length is tested first: 1024 characters are still taken as a URL or path, 1025 as Base64. A
  // URL that long would be decoded, not downloaded.
  if (argument.size() >= kMinBase64Argument) {
    *bytes = util::Base64DecodeText(argument);
    return kOk;
  }
  if (util::IsUrl(argument)) {
    // Fills the optional before the download writes into it. A set optional also tells Load not to
    // read this argument as a file.
    bytes->emplace();
    return util::DownloadToMemory(argument, **bytes) ? kOk : kErrProtocol;
  }
  return kOk;
}

}  // namespace

void SetScore(DeviceSession& session, int score) {
  session.UpdateSettings([score](SessionSettings& s) { s.score = score; });
}

// The texts and results sit in shared state, so handing the object to ImageCompare by value
// doesn't load the pictures again.
ComparedPictures::ComparedPictures(std::string_view img1, std::string_view img2)
    : state_(std::make_shared<State>()) {
  state_->texts[0] = img1;
  state_->texts[1] = img2;
}

// Loads once and keeps the outcome, failures included; to retry, build a new object.
int ComparedPictures::Load() {
  if (state_->result) return *state_->result;
  auto loaded = [this]() -> int {
    std::optional<std::vector<std::uint8_t>> bytes[2];
    for (int i = 0; i < 2; ++i)
      if (int rc = Fetch(state_->texts[i], &bytes[i]); rc != kOk) return rc;
    for (int i = 0; i < 2; ++i) {
      // Only arguments Fetch left unset are paths. An empty result is refused whichever way it
      // came.
      if (!bytes[i]) bytes[i] = util::ReadWholeFile(state_->texts[i]);
      if (!bytes[i] || bytes[i]->empty()) return kErrLocalFile;
    }
    for (int i = 0; i < 2; ++i) state_->base64[i] = util::Base64Encode(bytes[i]->data(), bytes[i]->size());
    return kOk;
  };
  state_->result = loaded();
  return *state_->result;
}

int ImageCompare(DeviceSession& session, std::string_view img1, std::string_view img2) {
  return ImageCompare(session, ComparedPictures(img1, img2));
}

int ImageCompare(DeviceSession& session, ComparedPictures pictures) {
  if (pictures.empty()) return kErrInvalidArg;
  ExchangeToken exchange;
  if (int rc = session.OpenExchange(exchange, LinkUse::kModeWithUsbAttached); rc != kOk) return rc;
  // Loaded after the exchange is open, so a link error is reported before a picture error. A
  // caller that has already run Load gets the kept result here without delay.
  if (int rc = pictures.Load(); rc != kOk) return rc;

  JsonMessage j;
  j.AddString("Img1", pictures.base64(0));
  j.AddString("Img2", pictures.base64(1));
  j.AddInt("type", 0);
  if (int rc = detail::SendJsonFrame(session, tag::kImageCompare, j); rc != kOk) return rc;
  if (int rc = session.ReceiveFrame(tag::kImageCompare, true, false); rc != kOk) return rc;
  JsonMessage answer;
  // A passFlag of 0 is the match. Any other value returns the same code as a reply that cannot be
  // parsed.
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
    if (int rc = detail::OpenCameraExchange(*session, exchange, LinkUse::kUsbOnly); rc != kOk)
      return rc;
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
      // A cancelled operation gives up its exchange but never calls done.
      if (rc != kCancelled) done(rc, {});
      return;
    }
    JsonMessage answer;
    const bool parsed = answer.Parse(session->reply_payload(), session->reply_length());
    // The reply is read from the session, so it is parsed while the exchange is still held.
    // Releasing before done keeps a slow callback from blocking the link.
    exchange.Release();
    if (!parsed) return done(kErrProtocol, {});
    done(kOk, {{answer.GetString("base64Frame"), answer.GetString("Feature")}, {}});
  };
  return op;
}

}  // namespace kvq::ops
