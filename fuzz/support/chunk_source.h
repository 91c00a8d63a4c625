// A WebSocket byte source that hands out a fuzzer's bytes in pieces of
// varying size (as TCP may cut them anywhere), then reports the peer gone.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "websocket/byte_source.h"

namespace kvq::fuzz {

class ChunkSource : public ws::ByteSource {
 public:
  // `cut` seeds the piece sizes: 0 hands out as much as asked.
  ChunkSource(std::string_view bytes, std::uint8_t cut) : bytes_(bytes), cut_(cut) {}
  std::size_t ReadSome(void* data, std::size_t n) override {
    std::size_t k = std::min(n, bytes_.size() - pos_);
    if (cut_ != 0 && k > 0) {
      step_ = step_ * 33 + cut_;
      k = std::min<std::size_t>(k, 1 + step_ % (cut_ * 4u));
    }
    std::memcpy(data, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  std::string_view bytes_;
  std::uint8_t cut_;
  std::size_t pos_ = 0;
  std::size_t step_ = 0;
};

}  // namespace kvq::fuzz
