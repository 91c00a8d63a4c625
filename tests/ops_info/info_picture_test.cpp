// The picture arguments of the boards: Base64 data, a URL, or a local path,
// and the checks on the file (missing, empty, larger than 1 MiB).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ops/info_boards.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "info_test_support.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "test_support/photo_server.h"
#include "common/base64.h"

namespace kvq::infotest {
namespace {

// Where pictures used to be decoded and downloaded to.
constexpr const char kOldTempPicture[] = "C:\\Users\\Public\\TestTemp0.jpg";

// The member of the last request with `tag`. Over TCP the PC reads no answer
// to a board, so the request may still be on its way.
std::string SentMember(InfoLink& link, std::uint8_t tag, const char* member,
                       std::size_t count = 1) {
  link.sim().WaitForRequest(tag, 5000, count);
  std::vector<sim::Request> sent = link.RequestsWithTag(tag);
  if (sent.empty()) return "<nothing sent>";
  JsonMessage json;
  if (!json.Parse(sent.back().text())) return "<not JSON>";
  return json.GetString(member);
}

using testsupport::PhotoServer;

TEST(PictureForms, LongBase64IsDecodedInMemory) {
  InfoLink link(sim::Transport::kTcp);
  const std::string photo = SomeBytes(800);
  const std::string b64 = util::Base64Encode(photo);
  ASSERT_GT(b64.size(), ops::kMaxPathArgument);

  ASSERT_EQ(ops::TellerInfo(link.session(), "张三", "007", b64), kOk);
  EXPECT_EQ(SentMember(link, tag::kTellerInfo, "TellerPhoto"), b64);
  // Decoded in memory: the temporary picture of terminal 0 is not written.
  EXPECT_FALSE(plat::FileExists(kOldTempPicture));

  // The payment code takes the same form.
  const std::string code = SomeBytes(900);
  ASSERT_EQ(ops::PaymentInfo(link.session(), util::Base64Encode(code), "pay"), kOk);
  EXPECT_EQ(SentMember(link, tag::kPaymentInfo, "QR_Code"), util::Base64Encode(code));
}

TEST(PictureForms, TextOfAtMost1024CharactersIsAPath) {
  InfoLink link(sim::Transport::kTcp);
  const std::string b64 = util::Base64Encode(SomeBytes(768));
  ASSERT_EQ(b64.size(), 1024u);
  EXPECT_EQ(ops::TellerInfo(link.session(), "张三", "007", b64), kErrLocalFile);
  EXPECT_NE(link.LogText().find("打开文件" + b64 + "错误"), std::string::npos);
  // The call number never decodes: a long Base64 text is a (missing) path too.
  const std::string long_b64 = util::Base64Encode(SomeBytes(900));
  EXPECT_EQ(ops::CallNumber(link.session(), "张三", "007", long_b64, "A1"), kErrLocalFile);
  EXPECT_EQ(link.sim().RequestCount(tag::kTellerInfo), 0u);
  EXPECT_EQ(link.sim().RequestCount(tag::kCallNumber), 0u);
}

TEST(PictureForms, FileChecks) {
  InfoLink link(sim::Transport::kTcp);
  const std::string missing = link.temp().File("missing.jpg");
  const std::string empty = link.temp().File("empty.jpg");
  const std::string largest = link.temp().File("largest.jpg");
  const std::string too_big = link.temp().File("too_big.jpg");
  WriteFile(empty, "");
  WriteFile(largest, SomeBytes(0x100000));
  WriteFile(too_big, SomeBytes(0x100001));

  DeviceSession& s = link.session();
  const struct {
    const char* name;
    std::function<int()> call;
    int expected;
    std::string log;  // expected in the transaction log; empty: nothing asked
    std::uint8_t tag;
  } cases[] = {
      {"teller card, missing photo", [&] { return ops::TellerInfo(s, "a", "1", missing); },
       kErrLocalFile, "打开文件" + missing + "错误", tag::kTellerInfo},
      {"call number, missing photo", [&] { return ops::CallNumber(s, "a", "1", missing, "A1"); },
       kErrLocalFile, "打开文件" + missing + "错误", tag::kCallNumber},
      {"payment code, missing file", [&] { return ops::PaymentInfo(s, missing, "pay"); },
       kErrLocalFile, "", tag::kPaymentInfo},
      {"teller card, a folder as photo",
       [&] { return ops::TellerInfo(s, "a", "1", link.temp().File("")); }, kErrLocalFile, "",
       tag::kTellerInfo},
      {"teller card, empty photo", [&] { return ops::TellerInfo(s, "a", "1", empty); },
       kErrLocalFile, "文件为空", tag::kTellerInfo},
      {"payment code, empty file", [&] { return ops::PaymentInfo(s, empty, "pay"); },
       kErrLocalFile, "文件为空", tag::kPaymentInfo},
      {"teller card, photo over 1 MiB", [&] { return ops::TellerInfo(s, "a", "1", too_big); },
       kErrInvalidArg, "", tag::kTellerInfo},
      {"call number, photo over 1 MiB",
       [&] { return ops::CallNumber(s, "a", "1", too_big, "A1"); }, kErrInvalidArg, "",
       tag::kCallNumber},
      {"payment code over 1 MiB", [&] { return ops::PaymentInfo(s, too_big, "pay"); },
       kErrInvalidArg, "", tag::kPaymentInfo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.session().log().Open(link.temp().File("case.log"));
    EXPECT_EQ(c.call(), c.expected);
    // A link check answered means every earlier request has arrived.
    ASSERT_FALSE(ops::GetSN(s).empty());
    EXPECT_EQ(link.sim().RequestCount(c.tag), 0u);
    if (!c.log.empty()) {
      EXPECT_NE(ReadFile(link.temp().File("case.log")).find(c.log), std::string::npos);
    }
  }

  // Exactly 1 MiB is still a picture.
  ASSERT_EQ(ops::TellerInfo(s, "a", "1", largest), kOk);
  EXPECT_EQ(SentMember(link, tag::kTellerInfo, "TellerPhoto").size(),
            util::Base64EncodedLength(0x100000));
}

TEST(PictureForms, PhotoUrlIsDownloaded) {
  InfoLink link(sim::Transport::kTcp);
  const std::string photo = SomeBytes(1500);
  PhotoServer server(photo);

  ASSERT_EQ(ops::TellerInfo(link.session(), "张三", "007", server.Url("/teller/007.jpg")), kOk);
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(SentMember(link, tag::kTellerInfo, "TellerPhoto"), util::Base64Encode(photo));
  EXPECT_FALSE(plat::FileExists(kOldTempPicture));

  // The payment code has no URL form: the URL is taken as a path.
  EXPECT_EQ(ops::PaymentInfo(link.session(), server.Url("/qr.png"), "pay"), kErrLocalFile);
  EXPECT_EQ(server.requests(), 1);
}

TEST(PictureForms, UnreachablePhotoUrlIsALocalFileError) {
  InfoLink link(sim::Transport::kTcp);
  plat::TcpListener closed;  // a port that nobody serves once closed
  ASSERT_TRUE(closed.Listen("127.0.0.1", 0));
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/p.jpg";
  closed.Close();

  EXPECT_EQ(ops::TellerInfo(link.session(), "张三", "007", url), kErrLocalFile);
  EXPECT_EQ(link.sim().RequestCount(tag::kTellerInfo), 0u);
}

}  // namespace
}  // namespace kvq::infotest
