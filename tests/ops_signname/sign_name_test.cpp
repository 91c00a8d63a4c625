// Name signing: the request with its prompt and the signing settings, the
// picture and trajectory written to their files (picture first), the texts
// handed back by DoKVQ_SignNameEx1, and every way the reply can go wrong
// leaving no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "signname_support.h"

namespace kvq::signtest {
namespace {

// Runs the name-signing operations directly on a session against a simulated terminal, once over
// TCP and once over HID. A call that returns kOk has only started a worker; the final code and
// texts reach out_ through the NameDone completion, so tests call Wait before they look at results
// or files. Answer sets the terminal's reply for the requests that follow, and Payloads gives back
// the JSON the terminal received. The fixture only names the two output files, so a file that
// exists was written by the operation.
class SignNameTest : public testing::TestWithParam<sim::Transport> {
 protected:
  // The paths are set in the body because they need the temporary directory that link_ owns.
  SignNameTest() : link_({GetParam(), true}) {
    xml_ = link_.temp().File("name.xml");
    pic_ = link_.temp().File("name.png");
  }
  // The function is captured by value because the handler is called after Answer has returned. It
  // stays in place until the next Answer.
  void Answer(std::function<void(sim::Responder&)> answer) {
    link_.sim().SetHandler(tag::kSignName,
                           [answer](const sim::Request&, sim::Responder& a) { answer(a); });
  }
  SignLink link_;
  std::string xml_, pic_;
  Outcomes out_;
};

TEST_P(SignNameTest, DefaultTerminalPictureBeforeTrajectory) {
  // The image type is a session setting, not an argument of DoSignName; it shows up below as
  // SignImgType 2.
  ops::SetSignImgType(*link_.session(), 2);
  ASSERT_EQ(ops::DoSignName(link_.session(), xml_, pic_, "请写姓名", NameDone(out_)), kOk);
  auto got = out_.Wait();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  // The one prompt fills both info and Declaration. Comparing the whole text also fixes the order
  // of the members.
  EXPECT_EQ(Payloads(link_.sim(), tag::kSignName),
            std::vector<std::string>{R"({"info":"请写姓名","Declaration":"请写姓名","LineWidth":5,)"
                                     R"("SignImgType":2,"SignWidth":0})"});
  EXPECT_EQ(ReadFile(pic_).substr(1, 3), "PNG");
  EXPECT_NE(ReadFile(xml_).find(R"(<ArrayOfPS xmlns:xsi="600,300">)"), std::string::npos);
  // find returns npos, the largest value, when nothing matches, so both positions are checked
  // before they are compared.
  const std::string log = link_.LogText();
  const auto method = log.find("DoKVQ_SignName"), worker = log.find("ThreadDoSignName");
  ASSERT_NE(method, std::string::npos);
  ASSERT_NE(worker, std::string::npos);
  EXPECT_LT(method, worker);
  // The search starts at the worker's entry, so only a path logged from there on counts.
  EXPECT_NE(log.find(pic_, worker), std::string::npos);
}

TEST_P(SignNameTest, WidthsStayAndEx1HandsBackTexts) {
  // The first number is the signature width and the second the line width. Both are stored in the
  // session, not just used for this one request.
  ASSERT_EQ(ops::DoSignNameEx(link_.session(), xml_, pic_, 7, 3, NameDone(out_)), kOk);
  ASSERT_TRUE(out_.Wait());
  EXPECT_EQ(link_.session()->settings().SignWidth, 7);
  EXPECT_EQ(link_.session()->settings().LineWidth, 3);

  // A reply without "xml" is still a result for the text-only form.
  Answer([](sim::Responder& a) { a.SendChecked(tag::kSignName, R"({"signPic":"UElD"})"); });
  ASSERT_EQ(ops::DoSignNameEx1(link_.session(), 9, 4, NameDone(out_)), kOk);
  auto got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  EXPECT_EQ(got->result.sign_name, "UElD");
  EXPECT_EQ(got->result.xml, "");
  // Payloads collects every request since the link was made, so index 0 is the DoSignNameEx call
  // and index 1 the DoSignNameEx1 call. Their built-in prompts differ in the last character.
  const auto sent = Payloads(link_.sim(), tag::kSignName);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"info":"请在虚线框内签名","Declaration":"请在虚线框内签名","LineWidth":3,)"
                     R"("SignImgType":0,"SignWidth":7})");
  EXPECT_EQ(sent[1], R"({"info":"请在虚线框内签字","Declaration":"请在虚线框内签字","LineWidth":4,)"
                     R"("SignImgType":0,"SignWidth":9})");
  EXPECT_NE(link_.LogText().find("ThreadDoSignNameEx"), std::string::npos);
}

TEST_P(SignNameTest, BadRepliesWriteNoFile) {
  struct Case {
    const char* name;
    std::function<void(sim::Responder&)> answer;
    int code;
  };
  // A missing member, a reply that is no JSON object or a foreign tag gives kErrProtocol; a
  // picture that is present but cannot be decoded gives kErrBadData. The garbage reply states its
  // length of 7 because a plain literal would end at its first zero byte.
  const Case cases[] = {
      {"no xml", [](sim::Responder& a) { a.SendChecked(tag::kSignName, R"({"signPic":"UElD"})"); },
       kErrProtocol},
      {"no picture", [](sim::Responder& a) { a.SendChecked(tag::kSignName, R"({"xml":"<x/>"})"); },
       kErrProtocol},
      {"not json", [](sim::Responder& a) { a.SendChecked(tag::kSignName, "signPic=1"); },
       kErrProtocol},
      {"array", [](sim::Responder& a) { a.SendChecked(tag::kSignName, R"([1,2])"); }, kErrProtocol},
      {"picture not base64",
       [](sim::Responder& a) { a.SendChecked(tag::kSignName, R"({"signPic":"#!?","xml":"<x/>"})"); },
       kErrBadData},
      {"other tag", [](sim::Responder& a) { a.SendChecked(0x11, R"({"signPic":"","xml":""})"); },
       kErrProtocol},
      {"garbage", [](sim::Responder& a) { a.SendRaw(std::string("\xAB\xCD\x01\x00\x00\x00z", 7)); },
       kErrProtocol},
      {"stop", [](sim::Responder& a) { a.SendStop(); }, kErrStop},
      {"refusal", [](sim::Responder& a) { a.SendRefusal(); }, kErrRefused},
  };
  // All cases share the same two paths, so a file left by one case would also fail those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(c.answer);
    ASSERT_EQ(ops::DoSignName(link_.session(), xml_, pic_, "x", NameDone(out_)), kOk);
    auto got = out_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, c.code);
    EXPECT_FALSE(std::filesystem::exists(pic_));
    EXPECT_FALSE(std::filesystem::exists(xml_));
  }
}

TEST_P(SignNameTest, CancelEndsWithoutCompletion) {
  Answer([](sim::Responder& a) { a.WaitForCustomer(sim::kWaitForever); });
  ASSERT_EQ(ops::DoSignNameEx1(link_.session(), 0, 5, NameDone(out_)), kOk);
  // Cancelling before the terminal holds the request would test a different moment: the worker has
  // to be waiting for the reply.
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(10000));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  ASSERT_TRUE(WorkersEnded(link_));
  // A count of zero proves something only after the workers have ended; before that a completion
  // could still be on its way.
  EXPECT_EQ(out_.count(), 0u);
}

TEST_P(SignNameTest, ArgumentsAndFilesTheWorkerCannotWrite) {
  EXPECT_EQ(ops::DoSignName(link_.session(), xml_, "", "x", NameDone(out_)), kErrInvalidArg);
  EXPECT_EQ(ops::DoSignNameEx(link_.session(), "", pic_, 1, 1, NameDone(out_)), kErrInvalidArg);
  // Both calls above were refused on their arguments alone, so nothing reached the terminal.
  EXPECT_TRUE(Payloads(link_.sim(), tag::kSignName).empty());

  // The picture is complete even when the trajectory cannot be created.
  const std::string no_dir = link_.temp().File("missing") + "/name.xml";
  ASSERT_EQ(ops::DoSignName(link_.session(), no_dir, pic_, "x", NameDone(out_)), kOk);
  auto got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrLocalFile);
  EXPECT_EQ(ReadFile(pic_).substr(1, 3), "PNG");
}

// The terminal's connection drops in the middle of the reply.
TEST(SignNameTcpTest, DropMidReplyFailsTheReceive) {
  SignLink link({sim::Transport::kTcp, true});
  link.sim().SetHandler(tag::kSignName, [](const sim::Request&, sim::Responder& a) {
    // The limit has to be set before the reply is sent. The JSON alone is 47 bytes long, so the
    // connection ends inside it.
    a.DropConnectionAfter(20);
    a.SendChecked(tag::kSignName, R"({"signPic":"UElDVFVSRQ==","xml":"<ArrayOfPS/>"})");
  });
  const std::string pic = link.temp().File("name.png");
  Outcomes out;
  ASSERT_EQ(ops::DoSignName(link.session(), link.temp().File("name.xml"), pic, "x", NameDone(out)),
            kOk);
  auto got = out.Wait();
  ASSERT_TRUE(got);
  // A reply cut short counts as a failed receive, not as a malformed message, and the picture is
  // not written from the part that arrived.
  EXPECT_EQ(got->code, kErrReceive);
  EXPECT_FALSE(std::filesystem::exists(pic));
}

INSTANTIATE_TEST_SUITE_P(Transports, SignNameTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::signtest
