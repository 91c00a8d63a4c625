#include "devicelink/crc16.h"

#include <array>

namespace kvq {
namespace {

// Slicing-by-8 tables: table[0] is the classic byte table; table[k][b] is the
// CRC of byte b followed by k zero bytes, so eight input bytes are folded per
// step with eight independent look-ups.
using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned b = 0; b < 256; ++b) {
    std::uint16_t crc = static_cast<std::uint16_t>(b);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    t[0][b] = crc;
  }
  for (unsigned b = 0; b < 256; ++b) {
    for (std::size_t k = 1; k < t.size(); ++k) {
      const std::uint16_t prev = t[k - 1][b];
      t[k][b] = static_cast<std::uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
    }
  }
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t n, std::uint16_t crc) {
  const auto& t = kTables;
  while (n >= 8) {
    const std::uint8_t b0 = static_cast<std::uint8_t>(data[0] ^ (crc & 0xFF));
    const std::uint8_t b1 = static_cast<std::uint8_t>(data[1] ^ (crc >> 8));
    crc = static_cast<std::uint16_t>(t[7][b0] ^ t[6][b1] ^ t[5][data[2]] ^ t[4][data[3]] ^
                                     t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
    data += 8;
    n -= 8;
  }
  while (n-- > 0) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
  }
  return crc;
}

}  // namespace kvq
