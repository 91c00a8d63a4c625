// WebSocket frame layout (RFC 6455, section 5.2): building server frames and
// decoding the header of a client frame.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvq::ws {

enum Opcode : std::uint8_t {
  kOpContinuation = 0x0,
  kOpText = 0x1,
  kOpBinary = 0x2,
  kOpClose = 0x8,
  kOpPing = 0x9,
  kOpPong = 0xA,
};

inline bool IsControl(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

// Size of the header the server writes for a payload of n bytes: 2 (n <= 125),
// 4 (n <= 65535) or 10.
std::size_t ServerHeaderSize(std::uint64_t n);

// One unmasked frame with FIN set: header in the shortest length form, then
// the payload.
std::string EncodeFrame(std::uint8_t opcode, std::string_view payload);
// A text frame carrying `utf8` as it is.
inline std::string EncodeTextFrame(std::string_view utf8) { return EncodeFrame(kOpText, utf8); }

// Largest client frame header: 2 base bytes, 8 length bytes, 4 mask bytes.
inline constexpr std::size_t kMaxHeaderSize = 14;

struct FrameHeader {
  bool fin = false;
  std::uint8_t reserved = 0;  // RSV1-3 as in the first byte (0x70)
  std::uint8_t opcode = 0;
  bool masked = false;
  std::uint64_t length = 0;  // full 64-bit length as announced
  std::array<std::uint8_t, 4> mask{};
  std::size_t size = 0;  // header bytes, 2 to 14
};

// Bytes the header starting with these two bytes occupies (the length code
// decides, never the decoded length).
std::size_t HeaderSizeFor(std::uint8_t byte0, std::uint8_t byte1);

// Decodes a header from `bytes`, which must hold at least
// HeaderSizeFor(bytes[0], bytes[1]) bytes.
FrameHeader DecodeHeader(const std::uint8_t* bytes);

// XORs payload byte i with mask[(offset + i) % 4]; `offset` is the position of
// `data` inside the frame's payload.
void ApplyMask(std::uint8_t* data, std::size_t n, const std::array<std::uint8_t, 4>& mask,
               std::uint64_t offset);

}  // namespace kvq::ws
