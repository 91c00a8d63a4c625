/*
 * Lays out and reads request payloads of two items, each a kind byte, a little-endian 32-bit
 * length and the item's bytes. The head writers stop right behind the second header and return
 * that position, so the file's bytes can be put there separately, as EncodeSignRequest does.
 */
#include "devicelink/payload_items.h"

#include <cstring>

#include "devicelink/packet.h"

namespace kvq {

void PutItemHeader(std::uint8_t* out, std::uint8_t kind, std::uint32_t length) {
  out[0] = kind;
  PutLe32(out + 1, length);
}

std::uint32_t ItemLength(const std::uint8_t* header) { return GetLe32(header + 1); }

std::optional<std::size_t> SignRequestSize(std::uint64_t json_size, std::uint64_t document_size) {
  const std::uint64_t n = json_size + document_size + 2 * kItemHeaderSize;
  // The sum is made in 64 bits and held to the largest signed 32-bit value. With 5-byte headers,
  // 100 bytes of JSON and a 1000-byte document give 1110.
  if (n > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<std::size_t>(n);
}

namespace {

// The caller provides room for both headers and the JSON; file_size is only declared here.
std::uint8_t* PutTwoItemHead(std::uint8_t* out, std::uint8_t json_kind, std::string_view json,
                             std::uint8_t file_kind, std::uint32_t file_size) {
  PutItemHeader(out, json_kind, static_cast<std::uint32_t>(json.size()));
  out += kItemHeaderSize;
  if (!json.empty()) std::memcpy(out, json.data(), json.size());
  out += json.size();
  PutItemHeader(out, file_kind, file_size);
  return out + kItemHeaderSize;
}

}  // namespace

std::uint8_t* PutSignRequestHead(std::uint8_t* out, std::string_view json,
                                 std::uint32_t document_size) {
  return PutTwoItemHead(out, kSignItemJson, json, kSignItemDocument, document_size);
}

std::uint8_t* PutTransferRequestHead(std::uint8_t* out, std::string_view json,
                                     std::uint32_t file_size) {
  // Both items get the same kind, so only their order tells them apart.
  return PutTwoItemHead(out, kTransferItemKind, json, kTransferItemKind, file_size);
}

std::vector<std::uint8_t> EncodeSignRequest(std::string_view json, std::string_view document) {
  std::vector<std::uint8_t> out(json.size() + document.size() + 2 * kItemHeaderSize);
  std::uint8_t* doc = PutSignRequestHead(out.data(), json, static_cast<std::uint32_t>(document.size()));
  if (!document.empty()) std::memcpy(doc, document.data(), document.size());
  return out;
}

// The views point into payload and last no longer than its bytes. On false, json may already be
// set. Bytes behind the second item are counted, not refused.
bool ParseSignRequest(std::string_view payload, SignRequestView* out) {
  *out = SignRequestView{};
  auto take = [&payload](std::string_view* item) {
    if (payload.size() < kItemHeaderSize) return false;
    const std::uint32_t n = ItemLength(reinterpret_cast<const std::uint8_t*>(payload.data()));
    // Subtracting the header, known to be present, avoids a sum that could wrap: 12 bytes left
    // allow an item of at most 7.
    if (n > payload.size() - kItemHeaderSize) return false;
    *item = payload.substr(kItemHeaderSize, n);
    payload.remove_prefix(kItemHeaderSize + n);
    return true;
  };
  if (!take(&out->json) || !take(&out->document)) return false;
  out->trailing = payload.size();
  return true;
}

}  // namespace kvq
