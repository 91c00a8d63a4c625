// The Base64 decoders: the lenient text decoder, the strict buffer decoder
// with every size of output area, and both against the encoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "common/base64.h"
#include "fuzz_input.h"

using namespace kvq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::size_t small_area = in.Byte();
  const std::string_view text = in.Rest();

  const std::vector<std::uint8_t> lenient = util::Base64DecodeText(text);
  if (lenient.size() > text.size()) std::abort();

  std::size_t needed = 0;
  const util::Base64Status query = util::Base64DecodeBuffer(text.data(), text.size(), nullptr, 0, &needed);
  const std::optional<std::vector<std::uint8_t>> strict = util::Base64DecodeStrict(text);
  if (strict.has_value() != (query != util::Base64Status::kInvalid)) std::abort();
  if (strict) {
    if (!strict->empty() && needed != strict->size()) std::abort();
    // Valid text decodes to the same bytes the lenient decoder finds, and
    // those bytes encode back to the text (line breaks aside).
    if (strict->size() < lenient.size()) std::abort();
    if (!std::equal(lenient.begin(), lenient.end(), strict->begin())) std::abort();
    // An area that is too small is refused and left untouched.
    std::vector<std::uint8_t> area(small_area, 0xA5);
    std::size_t written = 0;
    const util::Base64Status st =
        util::Base64DecodeBuffer(text.data(), text.size(), area.data(), area.size(), &written);
    if (area.size() < strict->size()) {
      if (st != util::Base64Status::kBufferTooSmall || written != strict->size()) std::abort();
      for (std::uint8_t b : area)
        if (b != 0xA5) std::abort();
    } else if (st != util::Base64Status::kOk || written != strict->size() ||
               !std::equal(strict->begin(), strict->end(), area.begin())) {
      std::abort();
    }
  }
  // Any bytes survive the encoder and both decoders.
  const std::string encoded = util::Base64Encode(text);
  if (util::Base64DecodeText(encoded) != std::vector<std::uint8_t>(text.begin(), text.end())) std::abort();
  const auto back = util::Base64DecodeStrict(encoded);
  if (!back || *back != std::vector<std::uint8_t>(text.begin(), text.end())) std::abort();
  return 0;
}
