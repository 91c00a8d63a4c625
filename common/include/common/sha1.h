// SHA-1 (FIPS 180-4). The WebSocket opening handshake needs it for the accept value;
// nothing here is used for security.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvq::util {

using Sha1Digest = std::array<std::uint8_t, 20>;

class Sha1 {
 public:
  Sha1();
  void Update(const void* data, std::size_t n);
  // Pads, returns the digest and leaves the object ready for a new message.
  Sha1Digest Final();

 private:
  void Block(const std::uint8_t* block);
  std::array<std::uint32_t, 5> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t total_bytes_ = 0;
};

Sha1Digest Sha1Of(std::string_view bytes);

}  // namespace kvq::util
