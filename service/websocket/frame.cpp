/*
 * Translates between WebSocket frames and bytes without keeping any state. Outgoing frames are
 * built whole and unmasked. For incoming ones, HeaderSizeFor needs just the first two bytes to
 * tell how many DecodeHeader requires, and ApplyMask then restores the payload in place.
 */
#include "websocket/frame.h"

#include <cstring>

namespace kvq::ws {

std::size_t ServerHeaderSize(std::uint64_t n) {
  if (n <= 125) return 2;
  if (n <= 0xFFFF) return 4;
  return 10;
}

std::string EncodeFrame(std::uint8_t opcode, std::string_view payload) {
  const std::uint64_t n = payload.size();
  std::string frame;
  frame.reserve(ServerHeaderSize(n) + payload.size());
  // The top bit marks a final frame, so nothing is sent in fragments; opcode 1 gives 0x81.
  frame.push_back(static_cast<char>(0x80 | (opcode & 0x0F)));
  if (n <= 125) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    // Lengths go out high byte first: 300 is written as 126, 1, 44.
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(n >> shift));
  }
  frame.append(payload);
  return frame;
}

std::size_t HeaderSizeFor(std::uint8_t byte0, std::uint8_t byte1) {
  (void)byte0;
  const std::size_t mask_bytes = (byte1 & 0x80) ? 4 : 0;
  switch (byte1 & 0x7F) {
    case 126:
      return 4 + mask_bytes;
    case 127:
      return 10 + mask_bytes;
    default:
      return 2 + mask_bytes;
  }
}

// `b` must hold as many bytes as HeaderSizeFor gives for its first two, at most 14. Nothing is
// judged here: reserved bits, opcode and length are passed on for the caller to check.
FrameHeader DecodeHeader(const std::uint8_t* b) {
  FrameHeader h;
  h.fin = (b[0] & 0x80) != 0;
  h.reserved = b[0] & 0x70;
  h.opcode = b[0] & 0x0F;
  h.masked = (b[1] & 0x80) != 0;
  std::size_t pos = 2;
  const std::uint8_t code = b[1] & 0x7F;
  if (code == 126) {
    h.length = (std::uint64_t{b[2]} << 8) | b[3];
    pos = 4;
  } else if (code == 127) {
    h.length = 0;
    for (int i = 0; i < 8; ++i) h.length = (h.length << 8) | b[2 + i];
    pos = 10;
  } else {
    h.length = code;
  }
  if (h.masked) {
    for (int i = 0; i < 4; ++i) h.mask[i] = b[pos + i];
    pos += 4;
  }
  h.size = pos;
  return h;
}

void ApplyMask(std::uint8_t* data, std::size_t n, const std::array<std::uint8_t, 4>& mask,
               std::uint64_t offset) {
  // The key as it falls on data[0]; a word of eight bytes then always meets
  // the same key, whatever the alignment. Four words per step: a document
  // arrives as tens of MiB, and the compiler turns these into vector XORs.
  std::uint8_t rotated[8];
  // `offset` is the payload position of data[0], which lets a payload be unmasked in pieces. With
  // offset 5 the key starts at mask[1], then mask[2], mask[3], mask[0].
  for (std::size_t i = 0; i < 8; ++i) rotated[i] = mask[(offset + i) & 3];
  std::uint64_t key;
  std::memcpy(&key, rotated, 8);
  std::size_t i = 0;
  for (; n - i >= 32; i += 32) {
    std::uint64_t w[4];
    // memcpy allows data at any alignment, and since key and data are loaded in the same byte
    // order the result does not depend on the machine's.
    std::memcpy(w, data + i, 32);
    w[0] ^= key, w[1] ^= key, w[2] ^= key, w[3] ^= key;
    std::memcpy(data + i, w, 32);
  }
  for (; n - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    w ^= key;
    std::memcpy(data + i, &w, 8);
  }
  // Both loops advance in multiples of 8, so `i & 7` starts at 0 for the last seven bytes or
  // fewer.
  for (; i < n; ++i) data[i] ^= rotated[i & 7];
}

}  // namespace kvq::ws
