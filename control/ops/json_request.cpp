/*
 * Serializes a JSON message into a single frame with a CRC and sends it through the session.
 */
#include "json_request.h"

#include "devicelink/packet.h"

namespace kvq::ops::detail {

int SendJsonFrame(DeviceSession& session, std::uint8_t tag, const JsonMessage& json) {
  FrameBuffer frame = FrameBuffer::FromPayload(json.ToText(), /*with_crc=*/true);
  return session.SendFrame(tag, frame);
}

}  // namespace kvq::ops::detail
