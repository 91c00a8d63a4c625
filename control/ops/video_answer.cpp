#include "ops/video_answer.h"

#include "devicelink/packet.h"

namespace kvq::ops {
namespace {

constexpr std::size_t kHeadBytes = 5;   // marker and J
constexpr std::size_t kVideoHead = 5;   // marker and the video's length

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

}  // namespace kvq::ops
