#include "devicelink/split_reply.h"

#include <cstring>

#include "devicelink/packet.h"
#include "devicelink/payload_items.h"

namespace kvq {

std::vector<std::uint8_t> EncodeSplitReply(std::uint8_t t, std::string_view document,
                                           std::string_view result_json,
                                           std::optional<std::string_view> attachment) {
  std::size_t n = 5 + document.size() + 5 + result_json.size();
  if (attachment) n += 5 + attachment->size();
  std::vector<std::uint8_t> out(kHeaderSize + n);
  std::uint8_t* p = out.data();
  auto put_item = [&p](std::uint8_t kind, std::string_view bytes) {
    PutItemHeader(p, kind, static_cast<std::uint32_t>(bytes.size()));
    p += kItemHeaderSize;
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    p += bytes.size();
  };
  *p++ = t;
  PutLe32(p, static_cast<std::uint32_t>(n));
  p += 4;
  put_item(kItemDocument, document);
  put_item(kItemJson, result_json);
  if (attachment) put_item(kItemAttachment, *attachment);
  return out;
}

bool ParseSplitReply(const std::uint8_t* reply, std::size_t size, std::uint32_t second_length,
                     SplitReplyView* out) {
  *out = SplitReplyView{};
  if (reply == nullptr || size < 10) return false;
  // Only the bytes the header declares count, even if the buffer is longer.
  const std::size_t declared = kHeaderSize + static_cast<std::size_t>(GetLe32(reply + 1));
  const std::size_t end = declared < size ? declared : size;
  // A header that declares less than the second header is not a split reply
  // (and would make the lengths below wrap).
  if (end < 10) return false;
  auto view = [reply](std::size_t at, std::size_t n) {
    return std::string_view(reinterpret_cast<const char*>(reply + at), n);
  };
  std::size_t at = 10;
  const std::size_t p = second_length;
  if (p > end - at) return false;
  out->document = view(at, p);
  at += p;
  if (end - at < 5) return false;
  const std::size_t j = ItemLength(reply + at);
  at += kItemHeaderSize;
  if (j > end - at) return false;
  out->json = view(at, j);
  at += j;
  if (at < end && reply[at] == kItemAttachment) {
    // The attachment is whatever follows its 5-byte item header.
    if (end - at < 5) return false;
    out->has_attachment = true;
    out->attachment = view(at + 5, end - at - 5);
  }
  return true;
}

}  // namespace kvq
