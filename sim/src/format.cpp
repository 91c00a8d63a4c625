/*
 * Builds the log text for requests. DescribeRequest names the request and its size and adds a
 * Preview of the payload, which is converted text when the start looks like text and otherwise a
 * Hex dump.
 */
#include "format.h"

#include <cstdio>

#include "platform/text.h"
#include "sim/tag_profile.h"

namespace kvq::sim::detail {
namespace {

constexpr std::size_t kPreviewBytes = 240;

bool LooksLikeText(std::string_view s) {
  for (unsigned char c : s) {
    // Bytes from 0x80 up pass, since GBK text uses them; the unsigned type keeps them from
    // comparing as negative.
    if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') return false;
  }
  return true;
}

}  // namespace

std::string Hex(const std::uint8_t* bytes, std::size_t n, std::size_t max) {
  std::string out;
  char b[4];
  for (std::size_t i = 0; i < n && i < max; ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
    out += b;
  }
  if (n > max) out += " ...";
  return out;
}

std::string Preview(std::string_view payload) {
  if (payload.empty()) return {};
  std::string_view head = payload.substr(0, kPreviewBytes);
  // Only the first 240 bytes decide, so binary data further on does not turn the preview into hex.
  if (LooksLikeText(head)) {
    std::string text = plat::GbkToUtf8(head);
    if (payload.size() > head.size()) text += " ...";
    return text;
  }
  // Hex stops at its default of 16 bytes: a 62-byte payload shows 16 and then " ...".
  return Hex(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
}

std::string DescribeRequest(const Request& request) {
  std::string out;
  if (request.form == RequestForm::kSignature) {
    char b[64];
    std::snprintf(b, sizeof b, "signature message, command 0x%02x", request.tag);
    out = b;
  } else {
    out = TagName(request.tag) + " (tag " + std::to_string(request.tag) + "), " +
          FormName(request.form);
  }
  if (request.form != RequestForm::kBare) {
    out += ", " + std::to_string(request.payload.size()) + " bytes";
    if (!request.payload.empty()) out += ": " + Preview(request.text());
  }
  return out;
}

}  // namespace kvq::sim::detail
