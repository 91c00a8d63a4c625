// Result messages: what each callback sends, under which condition, and to
// which client.
#include <gtest/gtest.h>

#include "dispatch_support.h"
#include "dispatcher/result_messages.h"
#include "fake_library.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace kvq::dispatchtest {
namespace {

// Runs a dispatcher over the fake library, which keeps the callback that each started command
// hands it. A test sends a command, then calls that callback itself in place of the device, and
// reads from the peer what the dispatcher made of it. No terminal is involved, so the code and
// texts of a result are whatever the test passes in.
class ResultTest : public ::testing::Test {
 protected:
  // Fake's state is shared by all tests of the program. A call_at_once or ret set by one test
  // would change how the next one starts its commands.
  void SetUp() override { Fake::Reset(); }

  // Starts `command`, which the fake library accepts; nothing comes back at once.
  void Start(Peer& peer, const std::string& command) {
    // Overrides a refusal a test set earlier; with a negative code the command would be answered
    // at once and the check below would fail.
    Fake::ret = 0;
    harness_.Send(peer, command);
    harness_.Send(peer, R"({"type":999})");  // answered at once: nothing came before it
    // ASSERT_EQ leaves only this helper: after a failed start the test itself still runs on.
    ASSERT_EQ(peer.Next(), R"({"type":999,"ret":-1000})") << command;
  }

  Harness harness_{Fake::Library()};
  Peer peer_;
};

// Has no comma or brace at either end, so each test adds its own type, ret and last member. The \"
// inside the raw text is the JSON escape of quotes that the callback receives plain.
constexpr const char* kFourSigned =
    R"("SignPdfBase64":"UERG","SignNameBase64":"TkFNRQ==","FingerPrintBase64":"RlA=","XML":"<x a=\"1\"/>")";

TEST_F(ResultTest, SigningMessages) {
  Start(peer_, R"({"type":3})");
  Fake::s(0, "UERG", "TkFNRQ==", "RlA=", "<x a=\"1\"/>");
  EXPECT_EQ(peer_.Next(), std::string(R"({"type":3,"ret":0,)") + kFourSigned + "}");
  // The texts are given here too, so it is the code -9 that removes the members. The callback is
  // called a second time without a new start, and its result still finds the client.
  Fake::s(-9, "UERG", "TkFNRQ==", "RlA=", "x");
  EXPECT_EQ(peer_.Next(), R"({"type":3,"ret":-9})");

  // The customer edition also keeps its members for the intermediate code 1.
  Start(peer_, R"({"type":56})");
  Fake::s_plus(1, "UERG", "TkFNRQ==", "RlA=", "<x a=\"1\"/>", "UEg=");
  EXPECT_EQ(peer_.Next(),
            std::string(R"({"type":56,"ret":1,)") + kFourSigned + R"(,"PhotoBase64":"UEg="})");
  // 2 is positive as well, yet the members go: the exception is made for 1, not for any code from
  // 0 up.
  Fake::s_plus(2, "UERG", "", "", "", "UEg=");
  EXPECT_EQ(peer_.Next(), R"({"type":56,"ret":2})");

  // Sent without Start, which would fail on the immediate reply of this command. Its results come
  // through the same callback as those of type 56, but the last text goes out as endTime instead
  // of PhotoBase64.
  harness_.Send(peer_, R"({"type":33})");
  EXPECT_EQ(peer_.Next(), R"({"type":33,"ret":0})");
  Fake::s_plus(0, "UERG", "TkFNRQ==", "RlA=", "<x a=\"1\"/>", "12:00");
  EXPECT_EQ(peer_.Next(),
            std::string(R"({"type":33,"ret":0,)") + kFourSigned + R"(,"endTime":"12:00"})");
}

TEST_F(ResultTest, IdCardMembersAreCopiedInTheirOrder) {
  // GBK texts whose second byte is a backslash or a quote must survive.
  const std::string name = "\x95\x5C\xD5\xC5";
  // The card has its members in another order, one the message does not know (extra) and several
  // missing. The message keeps its own order, drops extra and gives the missing ones as empty
  // texts.
  const std::string card = "{\"FrontImgBase64\":\"Rg==\",\"name\":\"" + name +
                           "\",\"sex\":\"男\",\"id_num\":\"110\",\"extra\":1,\"depart\":\"派出所\"}";
  Start(peer_, R"({"type":4})");
  Fake::j(0, card.c_str());
  // The client receives UTF-8; turning it back to GBK lets it be compared with the GBK bytes of
  // the card.
  EXPECT_EQ(plat::Utf8ToGbk(peer_.Next()),
            "{\"type\":4,\"ret\":0,\"name\":\"" + name +
                "\",\"sex\":\"男\",\"nation\":\"\",\"addr\":\"\",\"birth\":\"\",\"id_num\":\"110\","
                "\"base64_ID\":\"\",\"validityTime\":\"\",\"depart\":\"派出所\","
                "\"BackImgBase64\":\"\",\"FrontImgBase64\":\"Rg==\"}");
  Fake::j(-5, card.c_str());
  EXPECT_EQ(peer_.Next(), R"({"type":4,"ret":-5})");
}

TEST_F(ResultTest, FaceResultsComputeThePassFlag) {
  struct Case {
    int type;
    const char* json;
    const char* name;
    const char* flag;
    const char* score;
  };
  // The flag is worked out from the score and the device's own passFlag is ignored: 81 passes
  // although the device says false, 80 fails although it says true, so the score must be above 80.
  // A missing or non-numeric score, or a text that is no JSON, counts as not passed, and the
  // message is sent all the same.
  const Case cases[] = {
      {5, R"({"score":"81","passFlag":false})", "", "true", "81"},
      {5, R"({"score":"80","passFlag":true})", "", "false", "80"},
      {47, R"({"score":"95.5"})", "", "true", "95.5"},
      {47, R"({"name":"x"})", "x", "false", ""},
      {5, R"({"score":"high"})", "", "false", "high"},
      {5, "not json", "", "false", ""},
  };
  for (const Case& c : cases) {
    Start(peer_, "{\"type\":" + std::to_string(c.type) + "}");
    Fake::j(0, c.json);
    EXPECT_EQ(peer_.Next(),
              "{\"type\":" + std::to_string(c.type) + R"(,"ret":0,"name":")" + c.name +
                  R"(","sex":"","nation":"","addr":"","birth":"","id_num":"","base64_ID":"",)"
                  R"("validityTime":"","depart":"","base64_Face":"","passFlag":)" +
                  c.flag + R"(,"time":"","score":")" + c.score +
                  R"(","BackImgBase64":"","FrontImgBase64":""})")
        << c.json;
  }
}

TEST_F(ResultTest, TextMembersAndTheirConditions) {
  struct Case {
    const char* command;
    int code;
    const char* message;
  };
  // Types 21 and 22 carry their text with a code other than 0 as well; 38 and 37 drop it when the
  // code is negative.
  const Case cases[] = {
      {R"({"type":21})", -2, R"({"type":21,"ret":-2,"iDisplayResult":"t"})"},
      {R"({"type":38})", -2, R"({"type":38,"ret":-2})"},
      {R"({"type":38})", 0, R"({"type":38,"ret":0,"iDisplayResult":"t"})"},
      {R"({"type":22})", 27, R"({"type":22,"ret":27,"info":"t"})"},
      {R"({"type":24})", 0, R"({"type":24,"ret":0,"endTime":"t"})"},
      {R"({"type":37})", -1, R"({"type":37,"ret":-1})"},
      {R"({"type":58})", 0, R"({"type":58,"ret":0,"FrameBase64":"t"})"},
      {R"({"type":61})", 0, R"({"type":61,"ret":0,"QRCode":"t"})"},
  };
  for (const Case& c : cases) {
    Start(peer_, c.command);
    Fake::b(c.code, "t");
    EXPECT_EQ(peer_.Next(), c.message) << c.command;
  }
}

TEST_F(ResultTest, OtherShapes) {
  Start(peer_, R"({"type":10})");
  const int level = 3;
  // The level is sent even with a failing code, as a number read through the pointer.
  Fake::l(-2, &level);
  EXPECT_EQ(peer_.Next(), R"({"type":10,"ret":-2,"EvaluatorLevel":3})");

  Start(peer_, R"({"type":51})");
  Fake::f(0, "feat", "SU1H", 87);
  EXPECT_EQ(peer_.Next(),
            R"({"type":51,"ret":0,"FingerFeature":"feat","Fingerprint_Base64":"SU1H","FingerQuality":87})");

  for (const char* command : {R"({"type":-10})", R"({"type":9})", R"({"type":13})",
                              R"({"type":14})", R"({"type":55})"}) {
    // Each command holds nothing but its type, so the expected result is the command with its
    // closing brace replaced: {"type":9} gives {"type":9,"ret":-3}.
    Start(peer_, command);
    Fake::a(-3);
    EXPECT_EQ(peer_.Next(), std::string(command).substr(0, std::string(command).size() - 1) +
                                R"(,"ret":-3})");
  }

  harness_.Send(peer_, R"({"type":27,"MyType":1})");
  EXPECT_EQ(peer_.Next(), R"({"type":27,"ret":0})");
  const unsigned char block[] = {'a', 'b', 'c'};
  Fake::d(block, 3);
  // A block of length 0 is not swallowed: it gives a message with empty data. Both messages carry
  // type 270 and no ret.
  Fake::d(block, 0);
  EXPECT_EQ(peer_.Next(), R"({"type":270,"data":"YWJj"})");
  EXPECT_EQ(peer_.Next(), R"({"type":270,"data":""})");
}

TEST_F(ResultTest, PictureMessagesCarryTheTemporaryPicture) {
  const std::string picture = plat::NativePath(service::dispatch::results::kTempPicturePath);
  std::error_code ec;
  // A picture left by an earlier run would fill base64 in the first case, which needs the file to
  // be missing. The error code keeps remove from throwing.
  fs::remove(picture, ec);
  Start(peer_, R"({"type":11})");
  Fake::a(0);
  EXPECT_EQ(peer_.Next(), R"({"type":11,"ret":0,"base64":""})");

  WriteFile(picture, "JPG");
  Start(peer_, R"({"type":12})");
  Fake::a(0);
  EXPECT_EQ(peer_.Next(), R"({"type":12,"ret":0,"base64":"SlBH"})");
  // The picture is still there, so only the failing code keeps base64 out of the message.
  Fake::a(-5);
  EXPECT_EQ(peer_.Next(), R"({"type":12,"ret":-5})");
  fs::remove(picture, ec);
}

TEST_F(ResultTest, PaymentCodeSendsNothingOnceAccepted) {
  Start(peer_, R"({"type":18,"QR_Code":"q","Info":"i"})");
  Fake::a(0);
  // Messages reach a peer in order, so a result for the accepted code would be read before this
  // answer.
  harness_.Send(peer_, R"({"type":999})");
  EXPECT_EQ(peer_.Next(), R"({"type":999,"ret":-1000})");
}

TEST_F(ResultTest, ResultsStayWithTheClientThatStartedTheirOperation) {
  Peer other;
  Start(peer_, R"({"type":4})");
  // Copied so that the test calls the callback of type 4 itself, whatever later commands leave in
  // Fake.
  const devicelib::CallbackJ read_id = Fake::j;

  // A refused start and a command that answers at once leave the owner alone.
  Fake::ret = -3;
  harness_.Send(other, R"({"type":9})");
  EXPECT_EQ(other.Next(), R"({"type":9,"ret":-3})");
  Fake::ret = 0;
  harness_.Send(other, R"({"type":33})");
  EXPECT_EQ(other.Next(), R"({"type":33,"ret":0})");
  read_id(-2, "");
  EXPECT_EQ(peer_.Next(), R"({"type":4,"ret":-2})");

  // The other client starts an operation of its own: its results go there,
  // those of the first client's still to the first.
  Start(other, R"({"type":13})");
  const devicelib::CallbackA confirm = Fake::a;
  // The older operation reports after the newer one has started, so a single "latest client" for
  // all results would send this to the wrong peer.
  read_id(-5, "");
  EXPECT_EQ(peer_.Next(), R"({"type":4,"ret":-5})");
  confirm(0);
  EXPECT_EQ(other.Next(), R"({"type":13,"ret":0})");
  harness_.Send(other, R"({"type":999})");
  EXPECT_EQ(other.Next(), R"({"type":999,"ret":-1000})");  // nothing else came to the other
}

TEST_F(ResultTest, AResultFasterThanTheStartReachesItsClient) {
  Peer other;
  // Without this earlier start, a dispatcher that names the new client only after the library call
  // returns could pass unnoticed.
  Start(other, R"({"type":9})");  // the other client is the target
  Fake::call_at_once = true;      // the library finishes before the call returns
  // Start does not fit here: the result would arrive before the answer to 999 that it expects
  // first.
  harness_.Send(peer_, R"({"type":13,"PDFPath":"a.pdf","Timeout":5})");
  EXPECT_EQ(peer_.Next(), R"({"type":13,"ret":0})");
}

TEST_F(ResultTest, AClientThatWentAwayLosesItsResultQuietly) {
  auto gone = std::make_unique<Peer>();
  Start(*gone, R"({"type":3})");
  gone.reset();
  Fake::s(0, "a", "b", "c", "d");  // no target left: nothing happens
  // The same command from another client gives the callback a target again. The first message read
  // is -1, so the lost result was not handed on to this client.
  Start(peer_, R"({"type":3})");
  Fake::s(-1, "", "", "", "");
  EXPECT_EQ(peer_.Next(), R"({"type":3,"ret":-1})");
}

}  // namespace
}  // namespace kvq::dispatchtest
