// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR.
// Check value: "123456789" -> 0x4B37; the empty input -> 0xFFFF.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvq {

// `crc` continues an earlier computation, so a long reply can be checked
// piece by piece as it arrives.
std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t n,
                          std::uint16_t crc = 0xFFFF);

}  // namespace kvq
