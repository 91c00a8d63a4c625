/*
 * The readers advance one shared position, so call order decides which bytes each gets.
 */
#include "fuzz_input.h"

#include <algorithm>

namespace kvq::fuzz {

std::uint8_t FuzzInput::Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

std::uint32_t FuzzInput::Le32() {
  std::uint32_t v = 0;
  // Bytes 01 02 at the end give 0x0201.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
  return v;
}

std::string_view FuzzInput::Take(std::size_t n) {
  n = std::min(n, size_ - pos_);
  std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return s;
}

}  // namespace kvq::fuzz
