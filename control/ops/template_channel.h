// The template-update group of the USB HID signature-command channel: a text
// sent report by report, each report acknowledged by the terminal. The
// template update and the ID picture upload travel this way; not part of the
// operations' interface.
#pragma once
#include <cstdint>
#include <string_view>

#include "devicelink/device_session.h"

namespace kvq::ops::detail {

// Sends `text` with the inner command byte `command` on an endpoint of its
// own while no other exchange is out. 0, -7 (busy), -3 (terminal not
// attached), -4 (write), -5 (read).
int SendOnTemplateChannel(DeviceSession& session, std::uint8_t command, std::string_view text);

}  // namespace kvq::ops::detail
