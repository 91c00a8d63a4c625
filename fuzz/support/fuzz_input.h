// Taking a fuzzer's bytes apart: small choices from the front, the rest as
// the data under test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvq::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The next byte, 0 once the input is used up.
  std::uint8_t Byte();
  // The next four bytes, little-endian (missing bytes read as 0).
  std::uint32_t Le32();
  // The next n bytes (fewer at the end).
  std::string_view Take(std::size_t n);
  std::string_view Rest() { return Take(size_ - pos_); }
  std::size_t remaining() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace kvq::fuzz
