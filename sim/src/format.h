// Readable forms of traffic for the simulator's log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/request.h"

namespace kvq::sim::detail {

// "a5 5a 01 ..." of at most `max` bytes.
std::string Hex(const std::uint8_t* bytes, std::size_t n, std::size_t max = 16);
// A JSON or text payload as UTF-8 (shortened), anything else as hex.
std::string Preview(std::string_view payload);
// "link check (tag 1), checked frame, 62 bytes: {...}"
std::string DescribeRequest(const Request& request);

}  // namespace kvq::sim::detail
