// What the interaction operations share: sending a JSON request and reading
// the one answer a worker waits for. Not part of the operations' interface.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "devicelink/device_session.h"
#include "devicelink/json_message.h"

namespace kvq::ops::detail {

inline constexpr char kJsonParseErrorLine[] = "json格式解析错误";

// The request as one checked frame; the send's code.
int SendJsonFrame(DeviceSession& session, std::uint8_t tag, const JsonMessage& json);

// The answer of a display or evaluation: a JSON object of 1 to 1000 bytes.
// nullopt (-7) for an empty or longer payload, and for one that is no JSON
// object ("json格式解析错误" logged).
std::optional<JsonMessage> ParseShortAnswer(DeviceSession& session);

}  // namespace kvq::ops::detail
