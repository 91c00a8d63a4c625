// A JSON request as the terminal takes most of them: one checked frame.
// Not part of the operations' interface.
#pragma once
#include <cstdint>

#include "devicelink/device_session.h"
#include "devicelink/json_message.h"

namespace kvq::ops::detail {

// The request as one checked frame; the send's code.
[[nodiscard]] int SendJsonFrame(DeviceSession& session, std::uint8_t tag, const JsonMessage& json);

}  // namespace kvq::ops::detail
