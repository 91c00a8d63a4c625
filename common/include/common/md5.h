// MD5 message digest (RFC 1321), used to fingerprint files.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvq::util {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
 public:
  Md5();
  void Update(const void* data, std::size_t n);
  // Ends the message; the object starts afresh afterwards.
  Md5Digest Final();

 private:
  void Block(const std::uint8_t* block);
  std::uint32_t state_[4];
  std::uint64_t length_ = 0;  // bytes so far
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
};

Md5Digest Md5Of(const void* data, std::size_t n);
// 32 lower-case hexadecimal digits.
std::string Md5Hex(const Md5Digest& digest);
inline std::string Md5Hex(std::string_view bytes) { return Md5Hex(Md5Of(bytes.data(), bytes.size())); }

}  // namespace kvq::util
