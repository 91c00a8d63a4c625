// Turns the client's frames into whole messages.
//
// The reader reads ahead: a receive may bring the rest of a header, the first
// payload bytes and the start of the next frame at once; what lies beyond the
// current frame stays buffered for the next call. Fragmented messages are
// joined; control frames that arrive between fragments are reported on their
// own and do not disturb the message being assembled. Announced lengths are
// checked against the message limit before any payload memory is taken, and
// payload memory grows only as the bytes arrive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "websocket/byte_source.h"
#include "websocket/frame.h"

namespace kvq::ws {

enum class ReadEvent {
  kMessage,        // a complete text or binary message (joined fragments)
  kPing,           // a ping; answer with a pong carrying the same data
  kPong,           // an unsolicited or answered pong; nothing to do
  kClose,          // the client closes; the data holds its status code, if any
  kPeerGone,       // receive failed or the peer went away; a partial message is dropped
  kUnmasked,       // a client frame without the mask bit
  kTooLarge,       // the message would exceed the limit
  kProtocolError,  // a control frame fragmented or longer than 125 bytes
};

class MessageReader {
 public:
  MessageReader(ByteSource& source, std::uint64_t max_message_bytes);

  // Bytes that arrived together with the opening handshake; they come first.
  void Prime(std::string_view bytes);

  // Reads until the next event. For kMessage, kPing, kPong and kClose `data`
  // receives the unmasked payload (raw bytes, UTF-8 for text).
  ReadEvent Next(std::string& data);

 private:
  bool Ensure(std::size_t n);
  bool ReadPayload(const FrameHeader& header, std::string& out);

  ByteSource& source_;
  const std::uint64_t max_message_bytes_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string partial_;  // data frames of the message being assembled
  bool in_message_ = false;
};

}  // namespace kvq::ws
