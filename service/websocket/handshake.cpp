/*
 * Handles the HTTP side of a WebSocket upgrade. ReadRequestHead collects bytes up to the blank
 * line, CheckUpgradeRequest tests the headers through FindHeader and returns the client's key, and
 * AcceptValue turns that key into the proof that SwitchingProtocolsResponse sends back. Bytes that
 * arrive behind the head are kept apart, since they already belong to the first frames.
 */
#include "websocket/handshake.h"

#include <algorithm>
#include <cstdint>

#include "common/base64.h"
#include "common/sha1.h"

namespace kvq::ws {
namespace {

// RFC 6455 has the client send a 16-byte nonce in base64.
constexpr std::size_t kKeyBytes = 16;

// ASCII only and independent of the locale, which tolower is not.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A comma-separated header value holds `token` (compared without case).
bool HasToken(std::string_view value, std::string_view token) {
  // Browsers may send "keep-alive, Upgrade", so each entry is trimmed and compared by itself; a
  // plain search would also accept "upgrade-x".
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (EqualsIgnoringCase(Trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

bool IsRequestLineOfGet(std::string_view head) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  if (!line.starts_with("GET ") || !line.ends_with(" HTTP/1.1")) return false;
  const std::string_view target = line.substr(4, line.size() - 4 - 9);
  return !target.empty() && target.find(' ') == std::string_view::npos;
}

}  // namespace

bool ReadRequestHead(ByteSource& source, std::string& head, std::string& leftover,
                     std::size_t max_bytes) {
  head.clear();
  leftover.clear();
  char chunk[2048];
  for (;;) {
    // The blank line's four bytes may be split between two reads, so the search backs up three
    // bytes into what was there before and does not scan the whole head again.
    const std::size_t searched_from = head.size() >= 3 ? head.size() - 3 : 0;
    std::size_t got = source.ReadSome(chunk, sizeof chunk);
    // A closed connection and a wait that ran out both end here; the caller has to ask its source
    // which it was.
    if (got == 0) return false;
    head.append(chunk, got);
    const std::size_t end = head.find("\r\n\r\n", searched_from);
    if (end != std::string::npos) {
      // A head that ends in the piece that took it past the limit is as
      // much too long as one that has not ended yet.
      if (end + 4 > max_bytes) return false;
      // Taken before the head is cut, or these bytes would be lost. The caller must feed them to
      // the message reader ahead of anything new from the socket.
      leftover = head.substr(end + 4);
      head.resize(end + 4);
      return true;
    }
    // Checked after each piece, so the head never grows beyond the limit by more than one chunk of
    // 2048 bytes.
    if (head.size() > max_bytes) return false;
  }
}

std::optional<std::string> CheckUpgradeRequest(std::string_view head) {
  if (!IsRequestLineOfGet(head)) return std::nullopt;
  const std::optional<std::string> upgrade = FindHeader(head, "Upgrade");
  const std::optional<std::string> connection = FindHeader(head, "Connection");
  const std::optional<std::string> version = FindHeader(head, "Sec-WebSocket-Version");
  std::optional<std::string> key = FindHeader(head, "Sec-WebSocket-Key");
  if (!upgrade || !HasToken(*upgrade, "websocket")) return std::nullopt;
  if (!connection || !HasToken(*connection, "upgrade")) return std::nullopt;
  if (!version || *version != "13") return std::nullopt;
  if (!key) return std::nullopt;
  // Decoding serves only to check the length. The key is returned as the text received, because
  // the accept value is a hash of that text and not of the decoded bytes.
  const auto decoded = util::Base64DecodeStrict(*key);
  if (!decoded || decoded->size() != kKeyBytes) return std::nullopt;
  return key;
}

// The first header of that name wins. A header with an empty value gives an empty string, an
// absent one nullopt, and callers can tell the two apart.
std::optional<std::string> FindHeader(std::string_view head, std::string_view name) {
  std::size_t line_start = head.find("\r\n");  // skip the request line
  while (line_start != std::string_view::npos) {
    line_start += 2;
    const std::size_t line_end = head.find("\r\n", line_start);
    std::string_view line = head.substr(
        line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoringCase(Trim(line.substr(0, colon)), name)) {
      return std::string(Trim(line.substr(colon + 1)));
    }
    line_start = line_end;
  }
  return std::nullopt;
}

std::string AcceptValue(std::string_view key) {
  util::Sha1 sha;
  // The digest covers the key followed directly by the protocol's fixed GUID; its 20 bytes become
  // 28 base64 characters.
  sha.Update(key.data(), key.size());
  sha.Update(kWebSocketGuid.data(), kWebSocketGuid.size());
  const util::Sha1Digest digest = sha.Final();
  return util::Base64Encode(digest.data(), digest.size());
}

std::string SwitchingProtocolsResponse(std::string_view accept_value) {
  std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: ";
  response.append(accept_value);
  // Ends the accept header and adds the blank line; whatever is sent after it is read by the
  // client as frames.
  response.append("\r\n\r\n");
  return response;
}

}  // namespace kvq::ws
