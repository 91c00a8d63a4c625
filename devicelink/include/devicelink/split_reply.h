// The split reply: the terminal's answer to a signing request (and to template
// signing), one packet that carries up to three items:
//   tag(1) N(4)                      N = every byte after these five
//   0x01 P(4) document(P)            item 1; P is the "second length" M
//   0x02 J(4) result JSON(J)         item 2
//   [0x21 A(4) attachment(A)]        item 3, only when the byte after item 2 is '!'
// so N = P + J + 10, or P + J + A + 15 with an attachment. The kind bytes of
// items 1 and 2 are not examined by the PC.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kvq {

inline constexpr std::uint8_t kItemDocument = 0x01;
inline constexpr std::uint8_t kItemJson = 0x02;
inline constexpr std::uint8_t kItemAttachment = 0x21;  // '!'

// The whole reply as the terminal sends it (no CRC).
std::vector<std::uint8_t> EncodeSplitReply(std::uint8_t tag, std::string_view document,
                                           std::string_view result_json,
                                           std::optional<std::string_view> attachment = {});

// Views into a received split reply (the session's receive buffer: tag, N,
// then N bytes). Every length is checked against the bytes present, so a
// reply whose lengths do not add up is refused rather than read past its end.
struct SplitReplyView {
  std::string_view document;
  std::string_view json;
  bool has_attachment = false;
  std::string_view attachment;
};
// `reply` / `size`: the buffer from the tag on; `second_length`: M.
// False when the items do not fit in the reply.
bool ParseSplitReply(const std::uint8_t* reply, std::size_t size, std::uint32_t second_length,
                     SplitReplyView* out);

}  // namespace kvq
