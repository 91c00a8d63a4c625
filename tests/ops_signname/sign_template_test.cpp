// Keyword-template signing: the template goes out without its backslashes,
// Base64-encoded, in a request of fixed members; what cannot be a template
// or a picture is refused before anything is sent; the default terminal
// builds a real PDF with both signatures at their keywords.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "platform/process.h"
#include "signname_support.h"
#include "sim/signed_pdf.h"

namespace kvq::signtest {
namespace {

// A template as callers write it, keywords among its rows.
const std::string kTemplate =
    R"({"title":"接种知情同意书","name":"张三","items":["本人已阅读并同意",)"
    R"("监护人（本人）签名","接种单位名称（印章）"]})";

// The stamp is a 120 by 60 PNG in Base64, the form in which the operation takes its signature
// argument.
std::string StampPng() { return util::Base64Encode(sim::signing::SnapshotPng(120, 60)); }

class SignTemplateTest : public testing::TestWithParam<sim::Transport> {
 protected:
  SignTemplateTest() : link_({GetParam(), true}) {}
  SignLink link_;
  Outcomes out_;
};

TEST_P(SignTemplateTest, DefaultTerminalBuildsASignedForm) {
  // Quotation marks escaped as a caller's string literal carries them.
  std::string escaped;
  // Each quotation mark gains a backslash, so {"title" becomes {\"title\". kTemplate holds no
  // backslash of its own, so removing them all gives back exactly kTemplate, which the Template
  // member is compared with below.
  for (char c : kTemplate) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  const std::string stamp = StampPng();
  ASSERT_EQ(ops::DoKeyWordTemplateSign(link_.session(), escaped, stamp, 45, out_.SignDone()), kOk);
  auto got = out_.Wait(30000);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);

  const auto sent = Payloads(link_.sim(), tag::kKeyWordTemplateSign);
  ASSERT_EQ(sent.size(), 1u);
  // Only Timeout, Signature and Template come from this call's arguments. The two keywords are
  // fixed and match rows of kTemplate, which is how the default terminal finds the places to sign.
  EXPECT_EQ(sent[0], R"({"Location":"0,1,450,500|1,1,450,500","Timeout":45,"FingerPicColour":1,)"
                     R"("type":3,"FPWidth":0,"SignWidth":0,"SignImgType":0,)"
                     R"("SignKeyWord":"监护人（本人）签名","SignatureKeyWord":"接种单位名称（印章）",)"
                     R"("Signature":")" + stamp + R"(","Template":")" +
                         util::Base64Encode(kTemplate) + R"("})");

  // Decode gives an empty string for invalid Base64, so the prefix check also catches a document
  // that cannot be decoded.
  const std::string pdf = Decode(got->result.document_base64);
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  const std::string path = link_.temp().File("form.pdf");
  WriteFile(path, pdf);
  // This needs qpdf on the machine. The status is checked first because the exit code means
  // something only if the program ran to its end; 0 means that qpdf found neither errors nor
  // warnings.
  const auto check = plat::RunProcess({"qpdf", "--check", path}, {}, 60000);
  ASSERT_EQ(check.status, plat::ProcessResult::Status::kExited);
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(Decode(got->result.sign_name).substr(1, 3), "PNG");
  EXPECT_NE(got->result.xml.find("<ArrayOfPS"), std::string::npos);
  const std::string log = link_.LogText();
  EXPECT_LT(log.find("开始解析"), log.find("解析完成"));
  EXPECT_NE(log.find("释放空间"), std::string::npos);
}

TEST_P(SignTemplateTest, WhatCannotBeATemplateIsRefusedBeforeSending) {
  const std::string stamp = StampPng();
  struct Case {
    const char* name;
    std::string template_json, signature;
  };
  // The array is valid JSON but not an object, and the last template lacks its closing brace. Each
  // case has one fault only, so the refusal can be traced to it.
  const Case cases[] = {
      {"empty template", "", stamp},
      {"empty signature", kTemplate, ""},
      {"array", R"(["监护人（本人）签名"])", stamp},
      {"not json", "监护人（本人）签名", stamp},
      {"cut short", R"({"a":"b")", stamp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ops::DoKeyWordTemplateSign(link_.session(), c.template_json, c.signature, 30,
                                         out_.SignDone()),
              kErrInvalidArg);
  }
  // Checked once after the loop, since the list covers the requests of all cases.
  EXPECT_TRUE(Payloads(link_.sim(), tag::kKeyWordTemplateSign).empty());
}

// Only the terminal can tell whether the signature is a picture it can place:
// any text but an empty one goes out byte for byte.
TEST_P(SignTemplateTest, SignatureGoesOutAsGiven) {
  // The fixed reply keeps the default terminal from judging the signature, so only what was sent
  // matters here.
  link_.sim().SetHandler(tag::kKeyWordTemplateSign, [](const sim::Request&, sim::Responder& a) {
    a.SendSplitReply(tag::kKeyWordTemplateSign, "%PDF", R"({"xml":"<x/>"})");
  });
  // These are texts that a Base64 check would refuse or a clean-up would change: "U1RBTVA" lacks
  // its final "=", and the last one has a line break inside.
  const std::string signatures[] = {"这不是图片", "not Base64!", "U1RBTVA", "U1RB\r\nTVA="};
  for (const std::string& signature : signatures) {
    SCOPED_TRACE(signature);
    ASSERT_EQ(ops::DoKeyWordTemplateSign(link_.session(), kTemplate, signature, 30,
                                         out_.SignDone()),
              kOk);
    auto got = out_.Wait(30000);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, kOk);
    const auto sent = Payloads(link_.sim(), tag::kKeyWordTemplateSign);
    ASSERT_FALSE(sent.empty());
    // The request is parsed, not searched as text, because the line break is escaped inside JSON
    // and would not match byte for byte.
    JsonMessage request;
    ASSERT_TRUE(request.Parse(sent.back()));
    EXPECT_EQ(request.GetString("Signature"), signature);
  }
}

TEST_P(SignTemplateTest, TerminalRefusalsAndBadReplies) {
  struct Case {
    const char* name;
    std::string template_json, signature;
    std::function<void(sim::Responder&)> answer;  // null: the default terminal
    int code;
  };
  const std::string stamp = StampPng();
  // The faults here lie beyond the checks made before sending: {"name":"张三"} is a valid object, so
  // it goes out and only the terminal misses the keywords.
  const Case cases[] = {
      {"no keywords", R"({"name":"张三"})", stamp, nullptr, kErrProtocol},
      {"signature no picture", kTemplate, util::Base64Encode("GIF89a not a png"), nullptr,
       kErrProtocol},
      {"result not json", kTemplate, stamp,
       [](sim::Responder& a) { a.SendSplitReply(tag::kKeyWordTemplateSign, "%PDF", "xml="); },
       kErrProtocol},
      {"lengths past the end", kTemplate, stamp,
       [](sim::Responder& a) {
         // N says 40 bytes follow; item 1 claims 1000 of them.
         std::string bad("\x40\x28\x00\x00\x00\x01\xE8\x03\x00\x00", 10);
         // The item's 5 header bytes and these 35 make the 40 announced, so the outer length is
         // right and only the inner one, 0x03E8 or 1000, runs past the end.
         bad += std::string(35, 'x');
         a.SendRaw(bad);
       },
       kErrBadData},
      {"stop", kTemplate, stamp, [](sim::Responder& a) { a.SendStop(); }, kErrStop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A handler stays set for the following rounds, so the cases that rely on the default terminal
    // have to come first in the list.
    if (c.answer) {
      link_.sim().SetHandler(tag::kKeyWordTemplateSign,
                             [&c](const sim::Request&, sim::Responder& a) { c.answer(a); });
    }
    // The call returns kOk even for these cases, because the failure is known only once the reply
    // has been read.
    ASSERT_EQ(ops::DoKeyWordTemplateSign(link_.session(), c.template_json, c.signature, 30,
                                         out_.SignDone()),
              kOk);
    auto got = out_.Wait(30000);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, c.code);
    EXPECT_TRUE(got->result.document_base64.empty());
  }
}

TEST_P(SignTemplateTest, CancelEndsWithoutCompletion) {
  // The delay keeps the default terminal but makes its customer never finish, so the worker stays
  // waiting until Cancel.
  link_.sim().SetCustomerDelay(sim::kWaitForever);
  ASSERT_EQ(ops::DoKeyWordTemplateSign(link_.session(), kTemplate, StampPng(), 30,
                                       out_.SignDone()),
            kOk);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(10000));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  // The workers must have ended before the count is read, or a late completion would go unnoticed.
  ASSERT_TRUE(WorkersEnded(link_));
  EXPECT_EQ(out_.count(), 0u);
}

// Each TEST_P above runs once per transport, with the transport's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Transports, SignTemplateTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::signtest
