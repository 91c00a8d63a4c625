// What the interaction operations share: sending a JSON request and reading
// the one answer a worker waits for. Not part of the operations' interface.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "devicelink/device_session.h"
#include "devicelink/json_message.h"
#include "json_request.h"

namespace kvq::ops::detail {

inline constexpr char kJsonParseErrorLine[] = "json格式解析错误";

// The answer of a display or evaluation: a JSON object of 1 to 1000 bytes.
// nullopt (-7) for an empty or longer payload, and for one that is no JSON
// object ("json格式解析错误" logged).
std::optional<JsonMessage> ParseShortAnswer(DeviceSession& session);

}  // namespace kvq::ops::detail
