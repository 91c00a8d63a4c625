// Base64 with the standard alphabet and "=" padding, written without line
// breaks. Two decoders exist on purpose: the text decoder is lenient (it stops
// at the first character outside the alphabet, so a text followed by a line
// break or junk still yields its leading bytes), the buffer decoder is strict
// (documents must arrive whole or not at all).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::util {

// Characters of the Base64 text of n bytes: 4 * ceil(n / 3).
constexpr std::size_t Base64EncodedLength(std::size_t n) { return (n / 3 + (n % 3 != 0)) * 4; }

// Writes exactly Base64EncodedLength(n) characters to out (no terminator).
// The building block for callers that own their output area.
void Base64EncodeTo(const std::uint8_t* in, std::size_t n, char* out);

// Text encoder: bytes -> Base64 text (one allocation of the exact size).
std::string Base64Encode(const void* data, std::size_t n);
inline std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(bytes.data(), bytes.size());
}

// Text decoder: decodes the leading run of alphabet characters; the first "="
// or other character ends the text. A final group of 2 or 3 characters gives
// 1 or 2 bytes; a single dangling character gives nothing.
std::vector<std::uint8_t> Base64DecodeText(std::string_view text);

enum class Base64Status { kOk, kBufferTooSmall, kInvalid };

// Size of the output area the buffer encoder needs for n bytes, including the
// terminating NUL: 4 * ceil(n / 3) + 1 (SIZE_MAX when that does not fit).
std::size_t Base64BufferSize(std::size_t n);

// Buffer encoder. With out_size >= Base64BufferSize(n): writes the text and a
// NUL, *written = text length (without the NUL), kOk. With a smaller area:
// writes nothing, *written = Base64BufferSize(n), kBufferTooSmall.
Base64Status Base64EncodeBuffer(const void* in, std::size_t n, char* out, std::size_t out_size,
                                std::size_t* written);

// Buffer decoder. "\r\n" pairs and single "\n" are skipped; any other
// character outside the alphabet (bytes above 127 included), more than two
// "=", an alphabet character after "=", or a lone final character that cannot
// carry a byte makes the text invalid (kInvalid, nothing written). The decoded
// size is 3/4 of the alphabet characters, rounded down (for padded text:
// (6 * characters + 7) / 8 - number of "="). When out_size is smaller:
// nothing written, *written = size needed, kBufferTooSmall (out may be null
// for a size query). On kOk *written = bytes written.
Base64Status Base64DecodeBuffer(const char* text, std::size_t n, std::uint8_t* out,
                                std::size_t out_size, std::size_t* written);

// The buffer decoder into a vector; nullopt for invalid text.
std::optional<std::vector<std::uint8_t>> Base64DecodeStrict(std::string_view text);

}  // namespace kvq::util
