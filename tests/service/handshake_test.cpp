/*
 * Exercises the server side of a WebSocket opening handshake without a socket: checking the
 * upgrade request, deriving the accept value, finding headers, reading the request head from a
 * byte source and judging the Origin header. The one good request, kRequest, feeds every test but
 * the origin policy one: it is passed whole, with one piece of text changed, or in small reads.
 * The tests change no shared state, so their order does not matter.
 */
#include "websocket/handshake.h"

#include <gtest/gtest.h>

#include <cstring>

#include "websocket/origin_policy.h"

namespace kvq::ws {
namespace {

// The key and the accept value expected for it are the sample pair of RFC 6455. The origin header
// is in lower case so that a lookup of "Origin" has to ignore case. The text must end with its
// blank line, because the piecewise test expects the head to equal it exactly.
const char kRequest[] =
    "GET /chat HTTP/1.1\r\n"
    "Host: server.example.com\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "origin: http://localhost:8080\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

TEST(Handshake, AcceptValueForSampleKey) {
  const auto key = CheckUpgradeRequest(kRequest);
  // Stops the test here on a refused request, since the lines below dereference the optional.
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, "dGhlIHNhbXBsZSBub25jZQ==");
  EXPECT_EQ(AcceptValue(*key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(SwitchingProtocolsResponse("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

// Each row changes one thing in a good request.
TEST(Handshake, OnlyWellFormedUpgradeRequestsPass) {
  // Replaces the first match only. If the text is not found, the failure is reported and replace()
  // then throws std::out_of_range, so a row that no longer fits kRequest cannot quietly test the
  // unchanged request.
  auto changed = [](std::string_view from, std::string_view to) {
    std::string r = kRequest;
    const std::size_t at = r.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return r.replace(at, from.size(), to);
  };
  struct Case {
    std::string request;
    bool accepted;
  };
  // The last two keys keep the right length of 24 characters and fail on content: one holds a
  // character outside the Base64 alphabet, the other has a single pad and so decodes to 6 * 3 - 1
  // = 17 bytes instead of 16.
  const Case cases[] = {
      {changed("Sec-WebSocket-Key", "sec-websocket-key"), true},
      {changed("Upgrade: websocket", "upgrade: WebSocket"), true},
      {changed("Connection: Upgrade", "Connection: keep-alive, Upgrade"), true},
      {changed("GET ", "POST "), false},
      {changed("GET ", "get "), false},
      {changed("HTTP/1.1", "HTTP/1.0"), false},
      {changed("Upgrade: websocket", "Upgrade: h2c"), false},
      {changed("Connection: Upgrade", "Connection: close"), false},
      {changed("Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"), false},
      {changed("Sec-WebSocket-Version: 13\r\n", ""), false},
      // A header that merely ends in "Key" is not the key.
      {changed("Sec-WebSocket-Key", "X-Sec-WebSocket-Key"), false},
      {changed("dGhlIHNhbXBsZSBub25jZQ==", "short"), false},
      // 24 characters, but not the Base64 text of 16 bytes.
      {changed("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZ!=="), false},
      {changed("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZUE="), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckUpgradeRequest(c.request).has_value(), c.accepted) << c.request;
  }
}

TEST(Handshake, HeaderNamesMatchWithoutCase) {
  // The "-" stands in for a missing header, so a failed lookup shows up as a mismatch instead of
  // reading an empty optional.
  EXPECT_EQ(FindHeader(kRequest, "Origin").value_or("-"), "http://localhost:8080");
  EXPECT_EQ(FindHeader(kRequest, "HOST").value_or("-"), "server.example.com");
  EXPECT_FALSE(FindHeader(kRequest, "Cookie"));
  // The request line is not a header even when it holds a colon.
  EXPECT_FALSE(FindHeader("GET http://a:1/ HTTP/1.1\r\n\r\n", "GET http"));
}

// Serves a fixed string at most 7 bytes at a time, so that a reader has to join pieces and may
// find the end of the head in the middle of one.
class PieceSource : public ByteSource {
 public:
  explicit PieceSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t ReadSome(void* data, std::size_t n) override {
    // at_ never passes the size, so the subtraction cannot wrap. Once everything is served it
    // gives 0, and ReadSome keeps returning 0 from then on.
    std::size_t take = std::min({n, bytes_.size() - at_, std::size_t{7}});
    std::memcpy(data, bytes_.data() + at_, take);
    at_ += take;
    return take;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

TEST(Handshake, RequestHeadArrivingInPiecesAndLeftover) {
  // kRequest is 192 bytes long. In full pieces of 7, 27 reads bring 189 bytes and the next brings
  // the last 3 of the head together with the 2 extra ones, which must come back as leftover and
  // not be lost.
  PieceSource source(std::string(kRequest) + "\x81\x80");
  std::string head, leftover;
  ASSERT_TRUE(ReadRequestHead(source, head, leftover));
  EXPECT_EQ(head, kRequest);
  EXPECT_EQ(leftover, "\x81\x80");

  // No blank line ever comes, and the input is longer than kMaxRequestHead, so the read has to
  // fail.
  PieceSource endless(std::string(kMaxRequestHead + 100, 'x'));
  EXPECT_FALSE(ReadRequestHead(endless, head, leftover));

  // The limit holds also when the end arrives in the piece that crosses it.
  const std::size_t size = std::string_view(kRequest).size();
  // With a limit of 191, the 189 bytes of the first 27 full pieces still fit; the next piece
  // completes the head but takes it to 192.
  PieceSource one_over(kRequest);
  EXPECT_FALSE(ReadRequestHead(one_over, head, leftover, size - 1));
  PieceSource at_limit(kRequest);
  EXPECT_TRUE(ReadRequestHead(at_limit, head, leftover, size));
}

TEST(OriginPolicy, DefaultsAndListedOrigins) {
  struct Case {
    const char* setting;
    const char* origin;  // nullptr: no Origin header
    bool allowed;
  };
  const Case cases[] = {
      {"", nullptr, true},
      {"", "http://localhost", true},
      {"", "https://LOCALHOST:8443", true},
      {"", "http://127.0.0.1:3000", true},
      {"", "http://localhost.evil.com", false},
      {"", "http://127.0.0.1.evil.com", false},
      {"", "http://localhost:80x", false},
      {"", "ftp://localhost", false},
      {"", "null", false},
      {"", "https://teller.example.com", false},
      {"null", "null", true},
      {"https://teller.example.com, http://b.example:81", "https://Teller.Example.com", true},
      {"https://teller.example.com;http://b.example:81", "http://b.example:81", true},
      {"https://teller.example.com/", "https://teller.example.com", true},
      {"https://teller.example.com", "https://teller.example.com.evil", false},
      {"*", "https://anything.example", true},
  };
  for (const Case& c : cases) {
    const OriginPolicy policy = OriginPolicy::FromSetting(c.setting);
    // Keeps an absent header (nullopt) apart from the origin text "null", which a browser can
    // really send and which the empty setting refuses.
    const std::optional<std::string> origin =
        c.origin ? std::optional<std::string>(c.origin) : std::nullopt;
    EXPECT_EQ(policy.Allows(origin), c.allowed)
        << "setting '" << c.setting << "' origin " << (c.origin ? c.origin : "(none)");
  }
}

}  // namespace
}  // namespace kvq::ws
