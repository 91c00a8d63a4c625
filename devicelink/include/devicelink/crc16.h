// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvq {

std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t n,
                          std::uint16_t crc = 0xFFFF);

}  // namespace kvq
