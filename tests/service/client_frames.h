// Client-side frames for the tests: masked, any length form, any FIN.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvq::ws::testing {

// `length_code` forces the length form (126 or 127) for short payloads; 0
// picks the shortest.
inline std::string ClientFrame(std::uint8_t opcode, std::string_view payload, bool fin = true,
                               std::array<std::uint8_t, 4> mask = {0x37, 0xfa, 0x21, 0x3d},
                               int length_code = 0, bool masked = true) {
  std::string f;
  f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  const std::uint64_t n = payload.size();
  const std::uint8_t mask_bit = masked ? 0x80 : 0;
  // Lengths up to 125 fit in the second byte, up to 65535 in two more bytes, and larger ones in
  // eight. A forced 127 gives "xyz" the eight-byte form. Forcing 126 keeps only the low 16 bits,
  // so it suits payloads up to 65535.
  if (length_code == 127 || (length_code == 0 && n > 0xFFFF)) {
    f.push_back(static_cast<char>(mask_bit | 127));
    for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>(n >> s));
  } else if (length_code == 126 || (length_code == 0 && n > 125)) {
    f.push_back(static_cast<char>(mask_bit | 126));
    // Network byte order, high byte first: 300 goes out as 0x01 0x2C.
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n));
  } else {
    f.push_back(static_cast<char>(mask_bit | n));
  }
  if (masked) {
    for (auto b : mask) f.push_back(static_cast<char>(b));
  }
  // The mask index restarts at 0 with every frame, so each fragment is masked on its own.
  for (std::size_t i = 0; i < payload.size(); ++i) {
    f.push_back(static_cast<char>(payload[i] ^ (masked ? mask[i % 4] : 0)));
  }
  return f;
}

// A header alone, announcing `length` bytes.
inline std::string ClientHeader(std::uint8_t byte0, std::uint64_t length) {
  // Always the masked eight-byte form, whatever the length; the last four bytes are the masking
  // key.
  std::string f;
  f.push_back(static_cast<char>(byte0));
  f.push_back(static_cast<char>(0x80 | 127));
  for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>(length >> s));
  f.append("\x01\x02\x03\x04", 4);
  return f;
}

}  // namespace kvq::ws::testing
