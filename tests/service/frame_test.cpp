#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client_frames.h"
#include "websocket/frame.h"
#include "websocket/message_reader.h"

namespace kvq::ws {
namespace {

using testing::ClientFrame;
using testing::ClientHeader;

// Hands out a fixed byte string in pieces of a given size (0: all at once),
// then reports the peer gone. Counts how many bytes the reader asked for.
class ScriptedSource : public ByteSource {
 public:
  ScriptedSource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t ReadSome(void* data, std::size_t n) override {
    std::size_t left = bytes_.size() - at_;
    std::size_t take = std::min(n, left);
    if (piece_ != 0) take = std::min(take, piece_);
    std::memcpy(data, bytes_.data() + at_, take);
    at_ += take;
    return take;
  }
  std::size_t consumed() const { return at_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(FrameWriter, LengthForms) {
  struct Case {
    std::size_t n;
    std::size_t header;
    std::string expected_header;
  };
  const Case cases[] = {
      {0, 2, std::string("\x81\x00", 2)},
      {125, 2, "\x81\x7d"},
      {126, 4, std::string("\x81\x7e\x00\x7e", 4)},
      {65535, 4, "\x81\x7e\xff\xff"},
      {65536, 10, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const Case& c : cases) {
    const std::string payload = Pattern(c.n);
    const std::string frame = EncodeTextFrame(payload);
    EXPECT_EQ(ServerHeaderSize(c.n), c.header);
    ASSERT_EQ(frame.size(), c.n + c.header) << c.n;
    EXPECT_EQ(frame.substr(0, c.header), c.expected_header) << c.n;
    EXPECT_EQ(frame.substr(c.header), payload) << c.n;
  }
}

// Unmasking a piece of a payload: every start address (alignment), every
// position inside the frame and lengths around the widths it works in must
// give what the byte-wise definition gives.
TEST(FrameMask, MatchesByteWiseDefinitionAtAnyAlignmentAndOffset) {
  const std::array<std::uint8_t, 4> mask = {0x12, 0x9A, 0x5C, 0xF0};
  const std::string source = Pattern(200);
  for (std::size_t align = 0; align < 8; ++align) {
    for (std::uint64_t offset : {0ull, 1ull, 2ull, 3ull, 5ull, 1ull << 33}) {
      for (std::size_t n : {0u, 1u, 3u, 7u, 8u, 9u, 31u, 32u, 33u, 64u, 100u, 191u}) {
        std::vector<std::uint8_t> got(source.begin(), source.end());
        ApplyMask(got.data() + align, n, mask, offset);
        std::vector<std::uint8_t> want(source.begin(), source.end());
        for (std::size_t i = 0; i < n; ++i) want[align + i] ^= mask[(offset + i) % 4];
        ASSERT_EQ(got, want) << "align " << align << " offset " << offset << " n " << n;
      }
    }
  }
}

// The reader must give the same messages however the bytes are cut into
// receives: all at once (read-ahead runs into the following frames), one byte
// at a time, and odd sizes that split headers.
class MessageReaderTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MessageReaderTest, LengthFormsAndBackToBackFrames) {
  const std::size_t sizes[] = {125, 126, 65535, 65536, 3, 0, 1};
  std::string wire;
  for (std::size_t n : sizes) wire += ClientFrame(kOpText, Pattern(n));
  // A short payload in a long length form is read by its length code.
  wire += ClientFrame(kOpText, "xyz", true, {1, 2, 3, 4}, 127);
  wire += ClientFrame(kOpText, "uvw", true, {9, 8, 7, 6}, 126);

  ScriptedSource source(wire, GetParam());
  MessageReader reader(source, 1 << 20);
  std::string data;
  for (std::size_t n : sizes) {
    if (n == 0) continue;  // an empty frame is skipped, the next one follows
    ASSERT_EQ(reader.Next(data), ReadEvent::kMessage) << n;
    EXPECT_EQ(data, Pattern(n)) << n;
  }
  ASSERT_EQ(reader.Next(data), ReadEvent::kMessage);
  EXPECT_EQ(data, "xyz");
  ASSERT_EQ(reader.Next(data), ReadEvent::kMessage);
  EXPECT_EQ(data, "uvw");
  EXPECT_EQ(reader.Next(data), ReadEvent::kPeerGone);
}

TEST_P(MessageReaderTest, FragmentsJoinAroundControlFrames) {
  // "中文" in UTF-8 split inside a character: joining before conversion
  // keeps it whole.
  const std::string utf8 = "\xe4\xb8\xad\xe6\x96\x87";
  std::string wire = ClientFrame(kOpText, "{\"a\":" + utf8.substr(0, 2), false) +
                     ClientFrame(kOpPing, "p1") +
                     ClientFrame(kOpContinuation, utf8.substr(2), false) +
                     ClientFrame(kOpPong, "") +
                     ClientFrame(kOpContinuation, "}", false) +
                     ClientFrame(kOpContinuation, "", true) +  // empty final fragment
                     ClientFrame(kOpClose, "\x03\xe8");
  ScriptedSource source(wire, GetParam());
  MessageReader reader(source, 1 << 20);
  std::string data;
  ASSERT_EQ(reader.Next(data), ReadEvent::kPing);
  EXPECT_EQ(data, "p1");
  ASSERT_EQ(reader.Next(data), ReadEvent::kPong);
  ASSERT_EQ(reader.Next(data), ReadEvent::kMessage);
  EXPECT_EQ(data, "{\"a\":" + utf8 + "}");
  ASSERT_EQ(reader.Next(data), ReadEvent::kClose);
  EXPECT_EQ(data, "\x03\xe8");
}

TEST_P(MessageReaderTest, EndsOnUnmaskedFrameAndMidPayloadLoss) {
  {
    ScriptedSource source(ClientFrame(kOpText, "ok") +
                              ClientFrame(kOpText, "bare", true, {}, 0, /*masked=*/false),
                          GetParam());
    MessageReader reader(source, 1 << 20);
    std::string data;
    ASSERT_EQ(reader.Next(data), ReadEvent::kMessage);
    EXPECT_EQ(reader.Next(data), ReadEvent::kUnmasked);
  }
  {
    std::string cut = ClientFrame(kOpText, Pattern(300));
    cut.resize(cut.size() - 10);
    ScriptedSource source(cut, GetParam());
    MessageReader reader(source, 1 << 20);
    std::string data;
    EXPECT_EQ(reader.Next(data), ReadEvent::kPeerGone);
  }
}

INSTANTIATE_TEST_SUITE_P(Receives, MessageReaderTest, ::testing::Values(0u, 1u, 5u, 13u));

TEST(MessageReader, RefusesOversizedBeforeReadingPayload) {
  struct Case {
    const char* what;
    std::string wire;
    std::uint64_t limit;
  };
  const Case cases[] = {
      {"announced beyond the limit", ClientHeader(0x81, 1ull << 40), 1 << 20},
      // Only the low 32 bits would read as 5: the full length must count.
      {"high length bits set", ClientHeader(0x81, (1ull << 32) + 5) + "\x01\x02\x03\x04\x05", 1 << 20},
      {"one byte over", ClientFrame(kOpText, Pattern(101)), 100},
      {"fragments adding up beyond the limit",
       ClientFrame(kOpText, Pattern(60), false) + ClientFrame(kOpContinuation, Pattern(41), true), 100},
  };
  for (const Case& c : cases) {
    ScriptedSource source(c.wire, 0);
    MessageReader reader(source, c.limit);
    std::string data;
    EXPECT_EQ(reader.Next(data), ReadEvent::kTooLarge) << c.what;
  }
  // Exactly at the limit is fine.
  ScriptedSource source(ClientFrame(kOpText, Pattern(60), false) +
                            ClientFrame(kOpContinuation, Pattern(40), true),
                        0);
  MessageReader reader(source, 100);
  std::string data;
  EXPECT_EQ(reader.Next(data), ReadEvent::kMessage);
  EXPECT_EQ(data.size(), 100u);
}

// What a client sends is held to the framing rules; each row is one way of
// breaking them, with the event (and so the close code) it must bring.
TEST(MessageReader, FramingRulesForClients) {
  struct Case {
    const char* what;
    std::string wire;
    ReadEvent expected;
  };
  auto with_byte0 = [](std::string frame, std::uint8_t byte0) {
    frame[0] = static_cast<char>(byte0);
    return frame;
  };
  auto close_with = [](std::string payload) { return ClientFrame(kOpClose, payload); };
  const Case cases[] = {
      {"fragmented ping", ClientFrame(kOpPing, "x", /*fin=*/false), ReadEvent::kProtocolError},
      {"ping over 125 bytes", ClientFrame(kOpPing, Pattern(126)), ReadEvent::kProtocolError},
      {"RSV1 on text", with_byte0(ClientFrame(kOpText, "{}"), 0xC1), ReadEvent::kProtocolError},
      {"RSV3 on ping", with_byte0(ClientFrame(kOpPing, ""), 0x99), ReadEvent::kProtocolError},
      {"data opcode 3", ClientFrame(0x3, "{}"), ReadEvent::kProtocolError},
      {"control opcode 0xB", ClientFrame(0xB, ""), ReadEvent::kProtocolError},
      {"continuation without a start", ClientFrame(kOpContinuation, "{}"), ReadEvent::kProtocolError},
      {"text inside a fragmented message",
       ClientFrame(kOpText, "{", false) + ClientFrame(kOpText, "}"), ReadEvent::kProtocolError},
      {"binary inside a fragmented message",
       ClientFrame(kOpText, "{", false) + ClientFrame(kOpBinary, "}"), ReadEvent::kProtocolError},
      {"close with one byte", close_with("\x03"), ReadEvent::kProtocolError},
      {"close code 999", close_with("\x03\xe7"), ReadEvent::kProtocolError},
      {"close code 1005", close_with("\x03\xed"), ReadEvent::kProtocolError},
      {"close code 1006", close_with("\x03\xee"), ReadEvent::kProtocolError},
      {"close code 2999", close_with("\x0b\xb7"), ReadEvent::kProtocolError},
      {"close reason not UTF-8", close_with("\x03\xe8\xff"), ReadEvent::kInvalidText},
      {"text not UTF-8", ClientFrame(kOpText, "\xc0\xaf"), ReadEvent::kInvalidText},
      {"surrogate in text", ClientFrame(kOpText, "\xed\xa0\x80"), ReadEvent::kInvalidText},
      {"text cut inside a character", ClientFrame(kOpText, "\xe7\xad"), ReadEvent::kInvalidText},
      {"empty close", close_with(""), ReadEvent::kClose},
      {"close 1000 with reason", close_with("\x03\xe8" "bye"), ReadEvent::kClose},
      {"close code 4000", close_with("\x0f\xa0"), ReadEvent::kClose},
      {"binary message", ClientFrame(kOpBinary, "\xff"), ReadEvent::kBinary},
      // A character split across fragments is whole in the joined message.
      {"split character",
       ClientFrame(kOpText, "\xe7", false) + ClientFrame(kOpContinuation, "\xad\xbe"), ReadEvent::kMessage},
  };
  for (const Case& c : cases) {
    ScriptedSource source(c.wire, 0);
    MessageReader reader(source, 1 << 20);
    std::string data;
    EXPECT_EQ(reader.Next(data), c.expected) << c.what;
  }
}

TEST(MessageReader, PrimedBytesComeFirst) {
  const std::string first = ClientFrame(kOpText, "one");
  const std::string second = ClientFrame(kOpText, "two");
  // The handshake read took the first frame and half of the second.
  ScriptedSource source(second.substr(4), 1);
  MessageReader reader(source, 1 << 20);
  reader.Prime(first + second.substr(0, 4));
  std::string data;
  ASSERT_EQ(reader.Next(data), ReadEvent::kMessage);
  EXPECT_EQ(data, "one");
  ASSERT_EQ(reader.Next(data), ReadEvent::kMessage);
  EXPECT_EQ(data, "two");
}

}  // namespace
}  // namespace kvq::ws
