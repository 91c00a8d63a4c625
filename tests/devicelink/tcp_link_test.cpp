// Link operations over TCP against a scripted terminal on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>

#include "devicelink/crc16.h"
#include "common/result_codes.h"
#include "devicelink/split_reply.h"
#include "test_support.h"
#include "test_support/wait.h"

namespace kvq {
namespace {

using test::Bytes;

// Takes a by value, so the caller's vector stays as it was and the copy becomes the result.
std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds only the 5 bytes that start a frame, the tag and a little-endian length, so a test can
// announce a length that no payload backs up.
std::vector<std::uint8_t> Header(std::uint8_t tag, std::uint32_t length) {
  std::vector<std::uint8_t> h(5);
  h[0] = tag;
  PutLe32(h.data() + 1, length);
  return h;
}

// A terminal that sends `reply` on the first connection and then closes it
// (when `close_after`) or keeps it open.
struct OneShot {
  // The handler captures the reply by value because it runs after this constructor's parameter may
  // be gone.
  explicit OneShot(std::vector<std::uint8_t> reply, bool close_after = false)
      : terminal([reply, close_after](plat::TcpStream& c, int) {
          c.SendAll(reply.data(), reply.size());
          if (close_after) c.Close();
        }) {}
  test::FakeTcpTerminal terminal;
};

// s refers into f, so f has to be declared first. Connect goes straight to the loopback port
// without reading an address from a configuration file.
class TcpLink : public ::testing::Test {
 protected:
  test::SessionFixture f{kModeTcp};
  DeviceSession& s = *f.session;
  void Connect(std::uint16_t port) { ASSERT_TRUE(s.tcp().Connect("127.0.0.1", port)); }
};

// One scripted reply and what the receive must make of it. The split-reply test shares this type
// but does not use check_crc.
struct ReceiveCase {
  const char* name;
  std::vector<std::uint8_t> wire;
  bool close_after;
  bool check_crc;
  int expected;
  const char* log_line;  // nullptr: none required
};

TEST_F(TcpLink, ReceiveFrameResultsAndLogLines) {
  // Only the order of the two CRC bytes is wrong here, which pins down that the low byte comes
  // first on the wire.
  std::vector<std::uint8_t> swapped = EncodeCheckedFrame(0x0C, "{\"a\":1}");
  std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
  const std::vector<std::uint8_t> good = EncodeCheckedFrame(0x0C, "{\"a\":1}");
  // Where close_after is false the terminal sends nothing further, so the result must follow from
  // the listed bytes alone. A length of 0 or 2^30 therefore has to be rejected before any payload
  // is awaited.
  const ReceiveCase cases[] = {
      {"checked", good, false, true, kOk, nullptr},
      {"unchecked", EncodeBulkFrame(0x0C, "raw"), false, false, kOk, nullptr},
      {"error tag", {0xF9}, false, true, kErrProtocol, "设备返回错误信息"},
      {"refused", {0xFE}, false, true, kErrRefused, nullptr},
      {"stop", {0xF7}, false, true, kErrStop, nullptr},
      {"cancelled", {0x1B}, false, true, kCancelled, nullptr},
      {"other tag", Header(0x0D, 3), false, true, kErrProtocol, nullptr},
      {"length 0", Header(0x0C, 0), false, true, kErrProtocol, "数据长度错误"},
      {"length 2^30", Header(0x0C, 0x40000000), false, true, kErrProtocol, "数据长度错误"},
      {"crc swapped", swapped, false, true, kErrProtocol, "crc校验失败"},
      // A terminal that went away is a failed receive, not a busy one.
      {"closed before tag", {}, true, true, kErrReceive, "接收错误"},
      {"closed in length", {0x0C, 5}, true, true, kErrReceive, "接收错误"},
      {"short payload", Concat(Header(0x0C, 10), Bytes("abc")), true, true, kErrReceive,
       "读取数据内容失败。。。"},
      {"short crc", std::vector<std::uint8_t>(good.begin(), good.end() - 1), true, true, kErrReceive,
       "读取crc失败。。。"},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session and log for each case keep an earlier case's log line or broken connection
    // from deciding this one.
    test::SessionFixture fx(kModeTcp);
    OneShot t(c.wire, c.close_after);
    ASSERT_TRUE(fx.session->tcp().Connect("127.0.0.1", t.terminal.port()));
    EXPECT_EQ(fx.session->ReceiveFrame(0x0C, c.check_crc, false), c.expected);
    if (c.log_line != nullptr) {
      EXPECT_TRUE(test::LogHas(fx.log_path, c.log_line));
    }
    // A failed receive must not leave partial data that a caller could take for a reply.
    if (c.expected != kOk) {
      EXPECT_EQ(fx.session->reply_size(), 0u);
    }
  }
}

TEST_F(TcpLink, CheckedReplyIsKeptWhole) {
  const std::string payload = "{\"deviceSerial\":\"SN1\"}";
  OneShot t(EncodeCheckedFrame(0x0C, payload));
  Connect(t.terminal.port());
  ASSERT_EQ(s.ReceiveFrame(0x0C, true, false), kOk);
  EXPECT_EQ(s.reply_length(), payload.size());
  EXPECT_EQ(s.reply_tag(), 0x0C);
  // The stored reply includes the 5-byte header and the 2 CRC bytes: 22 bytes of JSON give a size
  // of 29.
  EXPECT_EQ(s.reply_size(), payload.size() + 7);
  EXPECT_STREQ(s.reply_payload(), payload.c_str());  // CRC bytes zeroed: NUL-terminated
  // Taking the reply hands over the whole buffer and leaves the session empty, while
  // reply_payload() still returns a valid empty string.
  ReplyBuffer taken = s.TakeReply();
  EXPECT_EQ(taken.size(), payload.size() + 7);
  EXPECT_EQ(s.reply_size(), 0u);
  EXPECT_STREQ(s.reply_payload(), "");
}

TEST_F(TcpLink, SpecialTagsStandAloneAndKeepTheStreamAligned) {
  // Each of these tags is a complete reply of one byte. If a receive also tried to read a length
  // after one, it would swallow the tags behind it and the final frame would no longer line up.
  std::vector<std::uint8_t> wire = {0xF9, 0xFE, 0xF7, 0x1B};
  wire = Concat(wire, EncodeCheckedFrame(0x0C, "next"));
  OneShot t(wire);
  Connect(t.terminal.port());
  for (int expected : {kErrProtocol, kErrRefused, kErrStop, kCancelled}) {
    EXPECT_EQ(s.ReceiveFrame(0x0C, true, false), expected);
  }
  ASSERT_EQ(s.ReceiveFrame(0x0C, true, false), kOk);
  EXPECT_STREQ(s.reply_payload(), "next");
  // A single accepted connection shows that none of the four results made the session reconnect.
  EXPECT_EQ(t.terminal.accepted(), 1);
}

TEST_F(TcpLink, LargeCheckedReplyCrossesManyReads) {
  // The extra 17 bytes keep the size from being a multiple of 1 MiB, so the last piece is a
  // partial one.
  std::string payload(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131);
  OneShot t(EncodeCheckedFrame(0x27, payload));
  Connect(t.terminal.port());
  ASSERT_EQ(s.ReceiveFrame(0x27, true, false), kOk);
  ASSERT_EQ(s.reply_length(), payload.size());
  // The payload contains zero bytes, at which a C string comparison would stop early.
  EXPECT_EQ(std::memcmp(s.reply_payload(), payload.data(), payload.size()), 0);
}

// The check runs over the reply as it arrives: a changed byte in the first,
// a middle or the last piece of a reply of many reads is caught all the same.
TEST_F(TcpLink, ChangedByteAnywhereInALargeCheckedReplyIsCaught) {
  std::string payload(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  const std::vector<std::uint8_t> good = EncodeCheckedFrame(0x27, payload);
  // Offset 5 is the first payload byte, right behind the header, and size - 3 is the last one,
  // right before the two CRC bytes. The other two fall in between.
  for (std::size_t at : {std::size_t{5}, std::size_t{1024 * 1024 + 5}, good.size() / 2, good.size() - 3}) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> wire = good;
    // Flipping one payload bit leaves the tag and length valid, so only the CRC can reveal the
    // change.
    wire[at] ^= 0x10;
    test::SessionFixture fx(kModeTcp);
    OneShot t(wire);
    ASSERT_TRUE(fx.session->tcp().Connect("127.0.0.1", t.terminal.port()));
    EXPECT_EQ(fx.session->ReceiveFrame(0x27, true, false), kErrProtocol);
    EXPECT_TRUE(test::LogHas(fx.log_path, "crc校验失败"));
    EXPECT_EQ(fx.session->reply_size(), 0u);
  }
}

TEST_F(TcpLink, UnsatisfiableReplyLengthGivesMinus10AndDropsTheConnection) {
  // The limit lies below the 5000-byte payload, so the announced length is well formed but cannot
  // be met.
  s.set_reply_memory_limit(4096);
  OneShot t(EncodeCheckedFrame(0x0C, std::string(5000, 'x')));
  Connect(t.terminal.port());
  EXPECT_EQ(s.ReceiveFrame(0x0C, true, false), kErrBadData);
  // Payload bytes still in the stream would be read as the next tag, so the connection cannot be
  // used again.
  EXPECT_FALSE(s.tcp().IsConnected());
  EXPECT_EQ(s.reply_size(), 0u);
}

TEST_F(TcpLink, SplitReply) {
  const std::string doc(5000, 'D');
  const std::vector<std::uint8_t> reply = EncodeSplitReply(0x10, doc, "{\"xml\":\"x\"}", std::string_view("PHOTO"));
  OneShot t(reply);
  Connect(t.terminal.port());
  ASSERT_EQ(s.ReceiveSplitReply(0x10, false), kOk);
  // A split reply has no CRC, so its length is everything behind the 5-byte header.
  EXPECT_EQ(s.reply_length(), reply.size() - 5);
  EXPECT_EQ(s.reply_second_length(), doc.size());
  SplitReplyView v;
  // The parser gets the whole reply, header included, and needs the second length to tell where
  // the document ends and the JSON begins.
  ASSERT_TRUE(ParseSplitReply(s.reply(), s.reply_size(), s.reply_second_length(), &v));
  EXPECT_EQ(v.document, doc);
  EXPECT_EQ(v.json, "{\"xml\":\"x\"}");
  EXPECT_EQ(v.attachment, "PHOTO");
  EXPECT_TRUE(test::LogHas(f.log_path, "总长度为" + std::to_string(reply.size() - 5)));
  EXPECT_TRUE(test::LogHas(f.log_path, "pdf文件接收长度为5000"));
}

TEST_F(TcpLink, SplitReplyFailures) {
  // The attachment is left out here; the truncated case cuts the last 2 bytes of this reply and
  // then closes.
  const std::vector<std::uint8_t> good = EncodeSplitReply(0x10, "DOC", "{}");
  const ReceiveCase cases[] = {
      {"cancelled", {0x1B}, false, false, kCancelled, nullptr},
      {"error", {0xF9}, false, false, kErrProtocol, "设备返回错误信息"},
      {"N too small", Header(0x10, 4), false, false, kErrProtocol, "数据长度错误"},
      {"closed", {}, true, false, kErrReceive, "接收错误"},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 2), true, false, kErrReceive,
       "读取数据内容失败。。。"},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionFixture fx(kModeTcp);
    OneShot t(c.wire, c.close_after);
    ASSERT_TRUE(fx.session->tcp().Connect("127.0.0.1", t.terminal.port()));
    EXPECT_EQ(fx.session->ReceiveSplitReply(0x10, false), c.expected);
    if (c.log_line != nullptr) {
      EXPECT_TRUE(test::LogHas(fx.log_path, c.log_line));
    }
  }
}

// Tags come back as signed bytes: 0x24 stays 36, while 0xF9 is 249 - 256 = -7 and 0xF7 is -9. The
// failure value lies outside the signed byte range, so it cannot be mistaken for a tag.
TEST_F(TcpLink, ReceiveTagIsSignedAndFailsWithMinus9999) {
  OneShot t({0x24, 0xF9, 0xF7}, true);
  Connect(t.terminal.port());
  EXPECT_EQ(s.ReceiveTag(), 0x24);
  EXPECT_EQ(s.ReceiveTag(), -7);
  EXPECT_EQ(s.ReceiveTag(), -9);
  EXPECT_EQ(s.ReceiveTag(), kTagReadFailed);
  EXPECT_FALSE(s.tcp().IsConnected());
}

TEST_F(TcpLink, SendFormsPutExactBytesOnTheWire) {
  // The mutex, buffer and flag are declared before the terminal, whose handler refers to them, so
  // they outlive it.
  std::mutex m;
  std::vector<std::uint8_t> got;
  std::atomic<bool> done{false};
  test::FakeTcpTerminal t([&](plat::TcpStream& c, int) {
    std::uint8_t buf[64];
    std::size_t total = 0;
    // Two checked frames of 5 + 2 + 2 bytes, a bulk frame of 5 + 3 without CRC, and one bare tag
    // make 27 bytes.
    const std::size_t want = 9 + 8 + 1 + 9;
    // TCP does not keep the boundaries between sends, so the handler reads until the total is
    // reached or the connection ends.
    while (total < want) {
      const std::size_t n = c.ReadSome(buf, sizeof buf);
      if (n == 0) break;
      std::lock_guard<std::mutex> lock(m);
      got.insert(got.end(), buf, buf + n);
      total += n;
    }
    done = true;
  });
  Connect(t.port());
  FrameBuffer a = FrameBuffer::FromPayload("AB", true);
  FrameBuffer b = FrameBuffer::FromPayload("xyz", true);
  FrameBuffer c = FrameBuffer::FromPayload("CD", true);
  EXPECT_EQ(s.SendFrame(0x0B, a), kOk);
  EXPECT_EQ(s.SendBulkFrame(0x10, b), kOk);  // the same kind of buffer goes out without CRC
  EXPECT_EQ(s.SendBareTag(0x0F), kOk);
  EXPECT_EQ(s.SendShortFrame(0x16, c), kOk);
  // The sends can return before the terminal has read everything, so the comparison waits for the
  // handler to finish.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return done.load(); }));
  // Built in the order of the sends, so the comparison checks their sequence as well as each
  // encoding.
  std::vector<std::uint8_t> want = EncodeCheckedFrame(0x0B, "AB");
  want = Concat(want, EncodeBulkFrame(0x10, "xyz"));
  want.push_back(0x0F);
  want = Concat(want, EncodeCheckedFrame(0x16, "CD"));
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(got, want);
}

// Connect is not called here, so each of these send forms must report the failure itself instead
// of opening a connection.
TEST_F(TcpLink, SendWithoutConnectionGivesMinus4) {
  FrameBuffer a = FrameBuffer::FromPayload("AB", true);
  EXPECT_EQ(s.SendFrame(0x0B, a), kErrSend);
  EXPECT_EQ(s.SendBulkFrameWithProgress(0x0D, a, 50), kErrSend);
  EXPECT_EQ(s.SendBareTag(0x1B), kErrSend);
}

}  // namespace
}  // namespace kvq
