// Items of the signing payloads: kind(1) length(4, little-endian) bytes.
//
// The signing request carries two of them after the frame header:
//   0x01 J(4) request JSON(J)    0x02 F(4) document(F)
// (the split reply, split_reply.h, uses the same item form with other kinds).
// Writers that own their output area (the operations write the document
// straight into the frame, the benchmark streams it) use the header helpers;
// the rest encode and parse whole payloads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kvq {

inline constexpr std::size_t kItemHeaderSize = 5;
inline constexpr std::uint8_t kSignItemJson = 0x01;
inline constexpr std::uint8_t kSignItemDocument = 0x02;

// Writes kind and length (kItemHeaderSize bytes).
void PutItemHeader(std::uint8_t* out, std::uint8_t kind, std::uint32_t length);
// The length of the item whose header starts at `header`.
std::uint32_t ItemLength(const std::uint8_t* header);

// Payload size of a signing request with these item sizes; nullopt when the
// lengths (and the frame's) would not fit their 32-bit fields.
std::optional<std::size_t> SignRequestSize(std::uint64_t json_size, std::uint64_t document_size);
// Writes both item headers and the JSON into `out` (SignRequestSize bytes);
// returns where the document's bytes go.
std::uint8_t* PutSignRequestHead(std::uint8_t* out, std::string_view json,
                                 std::uint32_t document_size);
// The file transfer requests (upload, update) carry the same two items, both
// of kind 0: the request JSON, then the file.
inline constexpr std::uint8_t kTransferItemKind = 0x00;
// Writes both item headers of a transfer request and the JSON into `out`
// (SignRequestSize bytes: the layout is the same); returns where the file's
// bytes go.
std::uint8_t* PutTransferRequestHead(std::uint8_t* out, std::string_view json,
                                     std::uint32_t file_size);

// A whole signing request payload.
std::vector<std::uint8_t> EncodeSignRequest(std::string_view json, std::string_view document);

struct SignRequestView {
  std::string_view json;
  std::string_view document;
  std::size_t trailing = 0;  // bytes after the document item
};
// False when an item header or item does not fit in the payload.
bool ParseSignRequest(std::string_view payload, SignRequestView* out);

}  // namespace kvq
