// Customer-edition signing: its request (the edition's own members, IsSnap
// and SignSetting for this request only), one completion per reply with 1
// while the terminal reports "doing", cancel between replies, and the edit
// command's bytes on the signature-command channel.
#include <gtest/gtest.h>

#include <string>

#include "common/result_codes.h"
#include "devicelink/report_markers.h"
#include "devicelink/packet.h"
#include "platform/hid.h"
#include "signname_support.h"

namespace kvq::signtest {
namespace {

// The fixture scripts no answer, so the first test runs against the simulator's built-in one, and
// tests that need another sequence of replies install their own handler.
class SignEditionTest : public testing::TestWithParam<sim::Transport> {
 protected:
  SignEditionTest() : link_({GetParam(), true}) {
    doc_ = link_.temp().File("form.pdf");
    WriteFile(doc_, "%PDF-1.4 edition");
  }
  // Returns a new, valid set of arguments on each call. A test changes one field and calls it
  // again to start from valid values.
  ops::EditionSignArgs Args() const {
    ops::EditionSignArgs a;
    a.pdf_path = doc_;
    a.sign_type = 2;
    a.location = "1,100,100,300,200";
    a.is_snap = 1;
    a.sign_setting = 3;
    a.timeout = 60;
    return a;
  }
  SignLink link_;
  std::string doc_;
  Outcomes out_;
};

TEST_P(SignEditionTest, IntermediateResultsThenTheFinalWithPhoto) {
  // The stored value is made to differ from the 1 in Args(), so the checks at the end can tell a
  // value used for one request from one written to the settings.
  ops::SetSnap(*link_.session(), 0);
  ASSERT_EQ(ops::DoRmtaStartSign(link_.session(), Args(), out_.SignDone()), kOk);
  std::vector<Outcomes::Sign> got;
  // One start yields several completions here. They are taken in order, each with its own limit,
  // and a missing one is reported with its index.
  for (int i = 0; i < 3; ++i) {
    auto one = out_.Wait(30000);
    ASSERT_TRUE(one) << i;
    got.push_back(*one);
  }
  EXPECT_EQ(got[0].code, 1);
  EXPECT_EQ(got[1].code, 1);
  EXPECT_EQ(got[2].code, kOk);
  EXPECT_EQ(Decode(got[0].result.document_base64), "%PDF-1.4 edition");
  EXPECT_TRUE(got[0].result.photo.empty());
  EXPECT_FALSE(got[1].result.finger_print.empty());
  // A PNG file starts with the byte 0x89 followed by the letters PNG, so the comparison skips the
  // first byte.
  EXPECT_EQ(Decode(got[2].result.photo).substr(1, 3), "PNG");
  EXPECT_EQ(Decode(got[2].result.sign_name).substr(1, 3), "PNG");
  // Waiting for the worker first makes the count final: a fourth completion would have arrived by
  // then.
  ASSERT_TRUE(WorkersEnded(link_));
  EXPECT_EQ(out_.count(), 3u);

  const auto sent = LastSignRequest(link_.sim(), tag::kSign);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->json,
            R"({"VoiceStr":"测试语音","Location":"1,100,100,300,200","Timeout":60,)"
            R"("FingerPicColour":1,"Format":0,"type":2,"PromptMessage":"","Declaration":"",)"
            R"("PMmode":0,"FPWidth":0,"SignWidth":0,"LineWidth":5,"Signature":"",)"
            R"("showSignAndFingerType":0,"SignKeyWord":"","Offset":0,"SignName":"",)"
            R"("FingerPrint":"","jsonType":0,"SignSetting":3,"IsSnap":1})");
  EXPECT_EQ(sent->document, "%PDF-1.4 edition");
  // The request's own values leave the signing settings as they were.
  EXPECT_EQ(link_.session()->settings().IsSnap, 0);
  EXPECT_EQ(link_.session()->settings().SignSetting, 0);
}

TEST_P(SignEditionTest, CancelAfterAnIntermediateResultEndsQuietly) {
  link_.sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) {
    a.SendSplitReply(tag::kSign, "D", R"({"OperationStr":"doing","SignName":"U04="})");
    // After the intermediate reply the terminal sends nothing more, so the worker stays in its
    // wait for the next one until the cancel.
    a.WaitForCustomer(sim::kWaitForever);
  });
  ASSERT_EQ(ops::DoRmtaStartSign(link_.session(), Args(), out_.SignDone()), kOk);
  auto first = out_.Wait();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code, 1);
  // The worker still holds the link: another exchange is refused as busy.
  EXPECT_EQ(link_.session()->CheckLink().result, kErrProtocol);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(10000));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  ASSERT_TRUE(WorkersEnded(link_));
  // The one completion is the intermediate result already taken. The cancel adds none, so a caller
  // must not wait for a closing event after it.
  EXPECT_EQ(out_.count(), 1u);
}

TEST_P(SignEditionTest, BadReplyAfterIntermediateEndsWithItsCode) {
  link_.sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) {
    // "doing" keeps the worker reading, so it takes the second reply as part of the same signing.
    // The bad JSON then ends the signing with an error code instead of another 1.
    a.SendSplitReply(tag::kSign, "D", R"({"OperationStr":"doing"})");
    a.SendSplitReply(tag::kSign, "D", "not json");
  });
  ASSERT_EQ(ops::DoRmtaStartSign(link_.session(), Args(), out_.SignDone()), kOk);
  auto first = out_.Wait(), second = out_.Wait();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->code, 1);
  EXPECT_EQ(second->code, kErrProtocol);
  // The second reply did contain a document, but results of a failed reply are not handed over.
  EXPECT_TRUE(second->result.document_base64.empty());
}

TEST_P(SignEditionTest, ArgumentsAndDocuments) {
  auto a = Args();
  a.location = "";
  EXPECT_EQ(ops::DoRmtaStartSign(link_.session(), a, out_.SignDone()), kErrInvalidArg);
  a = Args();
  const std::string missing = link_.temp().File("missing.pdf");
  a.pdf_path = missing;
  // The document is read before the call returns, so a missing or empty file is reported by the
  // return value and not by a completion. The two share one code, and the log line tells the empty
  // file apart.
  EXPECT_EQ(ops::DoRmtaStartSign(link_.session(), a, out_.SignDone()), kErrLocalFile);
  const std::string empty = link_.temp().File("empty.pdf");
  WriteFile(empty, "");
  a.pdf_path = empty;
  EXPECT_EQ(ops::DoRmtaStartSign(link_.session(), a, out_.SignDone()), kErrLocalFile);
  EXPECT_NE(link_.LogText().find("文件为空"), std::string::npos);
  EXPECT_FALSE(LastSignRequest(link_.sim(), tag::kSign));
}

INSTANTIATE_TEST_SUITE_P(Transports, SignEditionTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

// ---- the edit command (USB HID only, whatever the link mode)

TEST(EditCommandTest, EachEditTypeSendsItsCommandByte) {
  SignLink link({sim::Transport::kHid, true});
  // Types 0 to 3 have their own command bytes. Others, such as 7 and -1, are not rejected: they go
  // out as 0x00 and the call still returns kOk.
  const std::pair<int, std::uint8_t> rows[] = {{0, 0x1C}, {1, 0x1E}, {2, 0x27}, {3, 0x1B},
                                               {7, 0x00}, {-1, 0x00}};
  for (const auto& [type, byte] : rows) {
    SCOPED_TRACE(type);
    // The call can return before the simulator has recorded the command. Counting first and
    // waiting for growth makes sure that back() is this command and not the previous row's.
    const std::size_t before = link.sim().Requests().size();
    ASSERT_EQ(ops::RmtaEditStartSign(link.session(), type), kOk);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return link.sim().Requests().size() > before; }));
    const sim::Request q = link.sim().Requests().back();
    EXPECT_EQ(q.form, sim::RequestForm::kSignature);
    EXPECT_EQ(q.tag, byte);
    EXPECT_TRUE(q.payload.empty());
  }
  EXPECT_NE(link.LogText().find("type=7"), std::string::npos);
}

TEST(EditCommandTest, NoTerminalOnUsbGivesMinusThree) {
  testsupport::TempDir empty_bus;
  // The simulated bus sits on an empty folder, so no device is found. The session receives a plain
  // pointer to it, and declaring the bus first means that it is destroyed after the session.
  auto bus = plat::MakeSimHidBus(empty_bus.File("hid"));
  auto session = std::make_shared<DeviceSession>(bus.get());
  EXPECT_EQ(ops::RmtaEditStartSign(session, 1), kErrUnreachable);
}

}  // namespace
}  // namespace kvq::signtest
