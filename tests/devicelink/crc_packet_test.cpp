// CRC-16/MODBUS, frame layouts and the split reply.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "devicelink/crc16.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "devicelink/split_reply.h"
#include "test_support.h"

namespace kvq {
namespace {

// Plain one-bit-at-a-time CRC with start value 0xFFFF and the reflected polynomial 0xA001, kept
// simple so that it can serve as the reference for the library's faster function.
std::uint16_t BitwiseCrc(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

TEST(Crc16, KnownValues) {
  const struct {
    std::string input;
    std::uint16_t crc;
  } cases[] = {
      {"123456789", 0x4B37},
      {"", 0xFFFF},
      {std::string(1, '\0'), 0x40BF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc16Modbus(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()), c.crc)
        << c.input;
  }
}

TEST(Crc16, MatchesBitwiseReferenceForEveryLengthAndSplit) {
  // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 rng(7);
  // Long enough for several steps of the widest folding loop.
  std::vector<std::uint8_t> data(1200);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::size_t n = 0; n <= data.size(); ++n) {
    const std::uint16_t want = BitwiseCrc(data.data(), n);
    ASSERT_EQ(Crc16Modbus(data.data(), n), want) << n;
    // The CRC of the first third is passed as the start value for the rest, which must give the
    // CRC of the whole. For n = 1200 the cut is at 400; for n below 3 the first part is empty.
    const std::size_t cut = n / 3;
    ASSERT_EQ(Crc16Modbus(data.data() + cut, n - cut, Crc16Modbus(data.data(), cut)), want) << n;
  }
}

TEST(Frames, CheckedBulkAndLittleEndianLayouts) {
  const std::vector<std::uint8_t> checked = EncodeCheckedFrame(0x0B, "AB");
  // One tag byte, four length bytes, two payload bytes and two CRC bytes make 9.
  ASSERT_EQ(checked.size(), 9u);
  EXPECT_EQ(std::vector<std::uint8_t>(checked.begin(), checked.begin() + 7),
            (std::vector<std::uint8_t>{0x0B, 2, 0, 0, 0, 'A', 'B'}));
  // The CRC covers the tag and the length as well as the payload, here 1 + 4 + 2 = 7 bytes.
  const std::uint16_t crc = Crc16Modbus(checked.data(), 7);
  EXPECT_EQ(checked[7], crc & 0xFF);  // low byte first
  EXPECT_EQ(checked[8], crc >> 8);

  // The bulk form has the same header but no CRC.
  EXPECT_EQ(EncodeBulkFrame(0x10, "xyz"), (std::vector<std::uint8_t>{0x10, 3, 0, 0, 0, 'x', 'y', 'z'}));

  std::uint8_t le[4];
  PutLe32(le, 0x12345678);
  EXPECT_EQ(std::vector<std::uint8_t>(le, le + 4), (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(GetLe32(le), 0x12345678u);
}

TEST(Frames, OneBufferSendsEitherForm) {
  FrameBuffer f = FrameBuffer::FromPayload("hello", true);
  // Sealing works in place and can be repeated. "hello" takes 5 + 5 + 2 = 12 bytes in the checked
  // form and 10 once sealed again as bulk, with the tag replaced.
  f.Seal(0x11);
  EXPECT_EQ(f.size(), 12u);
  f.SealBulk(0x0D);
  EXPECT_EQ(f.size(), 10u);
  EXPECT_EQ(f.data()[0], 0x0D);
  FrameBuffer empty(0, true);
  empty.SealChecked(0x0F);
  ASSERT_EQ(empty.size(), 7u);
  // With no payload the CRC directly follows the five header bytes and covers just those.
  EXPECT_EQ(empty.data()[5] | (empty.data()[6] << 8), Crc16Modbus(empty.data(), 5));
}

TEST(Frames, SpecialTagResults) {
  EXPECT_EQ(SpecialTagResult(0xF9), kErrProtocol);
  EXPECT_EQ(SpecialTagResult(0xFE), kErrRefused);
  EXPECT_EQ(SpecialTagResult(0xF7), kErrStop);
  EXPECT_EQ(SpecialTagResult(0x1B), kCancelled);
  // An ordinary tag has no special result and gives kOk.
  EXPECT_EQ(SpecialTagResult(0x0C), kOk);
}

TEST(SplitReply, EncodesAndParsesWithAndWithoutAttachment) {
  for (const bool with_attachment : {false, true}) {
    const std::string doc = "%PDF-1.4 signed";
    const std::string json = R"({"xml":"<a/>"})";
    const std::vector<std::uint8_t> r =
        with_attachment ? EncodeSplitReply(0x10, doc, json, std::string_view("VIDEO"))
                        : EncodeSplitReply(0x10, doc, json);
    // N counts everything after the outer five-byte header, including the item headers.
    const std::uint32_t n = GetLe32(r.data() + 1);
    EXPECT_EQ(r.size(), 5u + n);
    EXPECT_EQ(r[5], kItemDocument);
    // The document item starts at offset 5 with its kind byte, so its length field is at offset 6.
    EXPECT_EQ(GetLe32(r.data() + 6), doc.size());
    SplitReplyView v;
    ASSERT_TRUE(ParseSplitReply(r.data(), r.size(), GetLe32(r.data() + 6), &v));
    EXPECT_EQ(v.document, doc);
    EXPECT_EQ(v.json, json);
    EXPECT_EQ(v.has_attachment, with_attachment);
    if (with_attachment) {
      EXPECT_EQ(v.attachment, "VIDEO");
      // The 15 are three item headers of five bytes each. Here N is 15 + 14 + 5 + 15 = 49, which
      // leaves 5 for "VIDEO".
      EXPECT_EQ(v.attachment.size(), n - doc.size() - json.size() - 15);
    }
  }
}

TEST(SplitReply, LengthsThatDoNotAddUpAreRefused) {
  // This reply is 20 bytes long: the outer header, 5 + 3 for the document and 5 + 2 for the JSON,
  // so N is 15.
  const std::vector<std::uint8_t> good = EncodeSplitReply(0x10, "DOC", "{}");
  SplitReplyView v;
  // Second length beyond the reply.
  EXPECT_FALSE(ParseSplitReply(good.data(), good.size(), 1000, &v));
  // JSON length beyond the reply.
  std::vector<std::uint8_t> bad_json = good;
  // Two headers take 10 bytes, the document 3 and the JSON kind byte 1, so the JSON length is at
  // offset 14. The value is close enough to 2^32 that adding a small offset in 32 bits would wrap.
  PutLe32(bad_json.data() + 10 + 3 + 1, 0xFFFFFFF0u);
  EXPECT_FALSE(ParseSplitReply(bad_json.data(), bad_json.size(), 3, &v));
  // Header claims fewer bytes than the items need.
  std::vector<std::uint8_t> short_n = good;
  PutLe32(short_n.data() + 1, 6);
  EXPECT_FALSE(ParseSplitReply(short_n.data(), short_n.size(), 3, &v));
  // Nine bytes cannot hold the outer header and the document header.
  EXPECT_FALSE(ParseSplitReply(good.data(), 9, 0, &v));
  // A header that declares less than the second header (once read past the
  // buffer: the remaining length wrapped).
  std::vector<std::uint8_t> tiny_n = good;
  // In unsigned 32-bit arithmetic 3 - 5 is 4294967294, which would seem to leave ample room for a
  // document of 11 bytes.
  PutLe32(tiny_n.data() + 1, 3);
  tiny_n.resize(10);
  EXPECT_FALSE(ParseSplitReply(tiny_n.data(), tiny_n.size(), 11, &v));
}

TEST(SignRequest, EncodesBothItemsAndParsesThemBack) {
  const std::string json = R"({"Format":1})";
  const std::string doc = "%PDF-1.4 sign me";
  const std::vector<std::uint8_t> p = EncodeSignRequest(json, doc);
  // Each item has a five-byte header, so the size is 5 + 12 + 5 + 16 = 38.
  ASSERT_EQ(p.size(), *SignRequestSize(json.size(), doc.size()));
  EXPECT_EQ(p[0], kSignItemJson);
  EXPECT_EQ(GetLe32(p.data() + 1), json.size());
  // The 12 JSON bytes end at offset 16, so the document's kind byte is at 17 and its length at 18.
  EXPECT_EQ(p[5 + json.size()], kSignItemDocument);
  EXPECT_EQ(GetLe32(p.data() + 6 + json.size()), doc.size());
  SignRequestView v;
  const std::string_view bytes(reinterpret_cast<const char*>(p.data()), p.size());
  ASSERT_TRUE(ParseSignRequest(bytes, &v));
  EXPECT_EQ(v.json, json);
  EXPECT_EQ(v.document, doc);
  EXPECT_EQ(v.trailing, 0u);
  // Every cut of the payload inside an item is refused.
  for (std::size_t n = 0; n < p.size(); ++n) {
    // This includes the cut at 17 bytes, where the JSON item is complete but the document item is
    // absent altogether.
    EXPECT_FALSE(ParseSignRequest(bytes.substr(0, n), &v)) << n << " bytes";
  }
  // Lengths that would not fit the 32-bit fields.
  EXPECT_FALSE(SignRequestSize(0x7FFFFFFFull, 1).has_value());
}

}  // namespace
}  // namespace kvq
