#include "ops/video_answer.h"

#include <utility>

#include "common/file_io.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"

namespace kvq::ops {
namespace {

constexpr std::size_t kHeadBytes = 5;   // marker and J
constexpr std::size_t kVideoHead = 5;   // marker and the video's length

// The completion's code and text of a received answer; the video is written
// once the JSON gave its text.
std::pair<int, std::string> TakeAnswer(DeviceSession& s, const std::string& video_path,
                                       const VideoAnswerText& text) {
  const std::optional<VideoAnswer> parts =
      ParseVideoAnswer(reinterpret_cast<const std::uint8_t*>(s.reply_payload()), s.reply_length());
  // Lengths that point past the reply: nothing in it can be trusted.
  if (!parts) return {kErrBadData, {}};
  std::optional<std::string> taken = text(s, parts->json);
  if (!taken) return {kErrProtocol, {}};
  if (!util::WriteWholeFile(video_path, parts->video.data(), parts->video.size()))
    return {kErrLocalFile, {}};
  return {kOk, std::move(*taken)};
}

}  // namespace

std::optional<VideoAnswer> ParseVideoAnswer(const std::uint8_t* payload, std::size_t length) {
  if (payload == nullptr || length < kHeadBytes + kVideoHead) return std::nullopt;
  const std::uint32_t json_length = GetLe32(payload + 1);
  if (json_length > length - kHeadBytes - kVideoHead) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(payload);
  const std::size_t video_at = kHeadBytes + json_length + kVideoHead;
  return VideoAnswer{std::string_view(text + kHeadBytes, json_length),
                     std::string_view(text + video_at, length - video_at)};
}

AsyncOp::Work VideoAnswerWork(std::shared_ptr<DeviceSession> session, std::uint8_t answer_tag,
                              std::string video_path, VideoAnswerText text) {
  return [session = std::move(session), answer_tag, video_path = std::move(video_path),
          text = std::move(text)](ExchangeToken& exchange, const Completion& done) {
    const int rc = session->ReceiveFrame(answer_tag, /*check_crc=*/false,
                                         /*acknowledge_flow=*/true);
    if (rc != kOk) {
      exchange.Release();
      if (rc != kCancelled) done(rc, {});
      return;
    }
    auto [code, taken] = TakeAnswer(*session, video_path, text);
    // The multi-MB video is written; the reply is not needed any more.
    session->FreeReply();
    exchange.Release();
    if (code != kOk) return done(code, {});
    done(kOk, {{std::move(taken)}, {}});
  };
}

}  // namespace kvq::ops
