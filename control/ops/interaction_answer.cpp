/*
 * Turns the session's current reply into a JsonMessage, checking its length first so that an empty
 * or overlong reply is not parsed at all.
 */
#include "interaction_internal.h"

#include "devicelink/packet.h"
#include "ops/interaction.h"

namespace kvq::ops::detail {

std::optional<JsonMessage> ParseShortAnswer(DeviceSession& session) {
  const std::uint32_t length = session.reply_length();
  if (length == 0 || length > kMaxAnswerBytes) return std::nullopt;
  JsonMessage json;
  if (!json.Parse(session.reply_payload(), length)) {
    session.LogText(kJsonParseErrorLine);
    return std::nullopt;
  }
  return json;
}

}  // namespace kvq::ops::detail
