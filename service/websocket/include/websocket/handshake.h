// The server side of the opening handshake.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "websocket/byte_source.h"

namespace kvq::ws {

inline constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Largest request head accepted before the connection is dropped; browsers
// send cookies along, so this is well above a bare upgrade request.
inline constexpr std::size_t kMaxRequestHead = 16 * 1024;

// Reads the request head up to and including the empty line. Bytes that came
// after it are returned in `leftover` (they belong to the first frame). False
// when the peer goes away first or the head grows beyond `max_bytes`.
bool ReadRequestHead(ByteSource& source, std::string& head, std::string& leftover,
                     std::size_t max_bytes = kMaxRequestHead);

// The Sec-WebSocket-Key of a well-formed upgrade request, nullopt for
// anything else (answered with 400): the request line must be
// "GET <target> HTTP/1.1", "Upgrade" must name websocket, "Connection" must
// hold the upgrade token, "Sec-WebSocket-Version" must be 13 and the key must
// be the Base64 text of 16 bytes. Header names are matched without regard
// to case, each exactly.
std::optional<std::string> CheckUpgradeRequest(std::string_view head);

// Value of a header field (name compared without regard to ASCII case),
// surrounding blanks removed; nullopt when the field is absent.
std::optional<std::string> FindHeader(std::string_view head, std::string_view name);

// Base64 of SHA-1 over key + GUID: 28 characters.
std::string AcceptValue(std::string_view key);

std::string SwitchingProtocolsResponse(std::string_view accept_value);

inline constexpr std::string_view kForbiddenResponse =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kBadRequestResponse =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace kvq::ws
