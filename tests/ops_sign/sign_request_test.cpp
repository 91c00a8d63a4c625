// What the PC sends: the request JSON of every signing method, member for
// member, and the document in item 2, over TCP and the simulated HID bus.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/log_summary.h"
#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "test_support/sign_link.h"

namespace kvq::signtest {
namespace {

using ops::SessionPtr;

// The line breaks are part of the data: the document must arrive byte for byte, with no newline
// changed or trimmed.
constexpr char kDoc[] = "%PDF-1.4 sign me\n%%EOF\n";

// Answers signing and confirmation at once with a fixed reply.
void ScriptImmediateReplies(sim::TerminalSimulator& s) {
  s.SetHandler(tag::kSign, [](const sim::Request& q, sim::Responder& a) {
    a.SendSplitReply(q.tag, "SIGNED", kReplyJson);
  });
  s.SetHandler(tag::kPdfConfirm, [](const sim::Request& q, sim::Responder& a) {
    JsonMessage j;
    SignRequestView items;
    if (ParseSignRequest(q.text(), &items)) j.Parse(items.json);
    if (j.GetBool("IsConfirm")) a.SendTag(q.tag);
  });
}

// Replaces the one occurrence of `from` in `s`.
void Swap(std::string& s, std::string_view from, std::string_view to) {
  const auto at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

// Extended request JSON with the members a variant changes filled in.
std::string Extended(const std::string& location, int type, const std::string& middle,
                     const std::string& tail) {
  return R"({"VoiceStr":"测试语音","Location":")" + location +
         R"(","Timeout":20,"FingerPicColour":1,"Format":0,"type":)" + std::to_string(type) +
         "," + middle + "," + tail + "}";
}
// The members at their default values, in sending order. The comparison is on the whole text, so
// order and spacing count, and a line break inside the raw string would become part of the
// expected JSON.
const std::string kExtMiddle =
    R"("PromptMessage":"","Declaration":"","PMmode":0,"FPWidth":0,"SignWidth":0,"LineWidth":5,"Signature":"","showSignAndFingerType":0,"SignKeyWord":"","Offset":0,"SignName":"","FingerPrint":"")";
// Kept apart from the middle because StartSignEx2 and KeyWordSignEx1 change members here, while
// other variants change just the middle.
const std::string kExtTail =
    R"("jsonType":0,"SignImgType":0,"SignBoard":"","SignNum":0,"SignType":0,"SignOption":0,"SignVoiceStr":"")";
// The basic request orders its settings differently from the extended one: SignImgType, for
// example, stands before LineWidth. Rows that change a setting spell out their whole text instead
// of using this.
const std::string kBasicSettings =
    R"("FPWidth":0,"SignWidth":0,"SignImgType":0,"FPLocation":"","LineWidth":5,"SignSetting":0,"IsSnap":0,"photoAttributes":"","AllSignPeople":"","SignOption":0)";

// One operation and the request it must produce. The expected text is built by a function that
// gets the scratch folder, because the recording path under that folder appears in the JSON and
// differs from run to run.
struct Row {
  const char* name;
  std::uint8_t tag;
  // Starts the operation on `s` with document path `doc` (and scratch folder `dir`).
  std::function<int(const SessionPtr& s, const std::string& doc, const testsupport::TempDir& dir,
                    Outcomes& out)>
      start;
  std::function<std::string(const testsupport::TempDir& dir)> expected;
  bool completes = true;
};

const Row kRows[] = {
    {"StartSign", tag::kSign,
     [](auto& s, auto& doc, auto& dir, Outcomes& o) {
       // The trajectory path itself is not sent. This call with a path gives type 0, while the
       // next row passes an empty path and gives type 1.
       return ops::DoStartSign(s, doc, dir.File("t.xml"), "1,1,100,100", "请签名", 30,
                               o.SignDone());
     },
     [](auto&) {
       return R"({"VoiceStr":"请签名","Location":"1,1,100,100","Timeout":30,"FingerPicColour":1,"Format":0,"type":0,)" +
              kBasicSettings + "}";
     }},
    {"StartSign after the setters", tag::kSign,
     [](auto& s, auto& doc, auto&, Outcomes& o) {
       // The setters store their values in the session, and the request picks them up when it is
       // built. SetSignBoard is called too, but a basic request has no SignBoard member, so
       // "board" must not appear in the expected text.
       ops::SetSignImgType(*s, 2);
       ops::SetSignWidth(*s, 7);
       ops::SetSignBoard(*s, "board");
       ops::SetAllSignPeople(*s, "A|B");
       ops::SetSignOption(*s, 3);
       ops::SetSnap(*s, 1);
       ops::SetSign(*s, 4);
       return ops::DoStartSign(s, doc, "", "L", "V", 30, o.SignDone());
     },
     [](auto&) {
       return std::string(
           R"({"VoiceStr":"V","Location":"L","Timeout":30,"FingerPicColour":1,"Format":0,"type":1,"FPWidth":0,"SignWidth":7,"SignImgType":2,"FPLocation":"","LineWidth":5,"SignSetting":4,"IsSnap":1,"photoAttributes":"","AllSignPeople":"A|B","SignOption":3})");
     }},
    {"ClickSign", tag::kSign,
     [](auto& s, auto& doc, auto&, Outcomes& o) {
       // The area goes out as FPLocation, and the voice text is the constant "test", as this call
       // has no argument for it.
       return ops::DoClickSign(s, doc, "L", "0,0,5,5", 20, o.SignDone());
     },
     [](auto&) {
       return std::string(
           R"({"VoiceStr":"test","Location":"L","Timeout":20,"FingerPicColour":1,"Format":0,"type":1,"FPWidth":0,"SignWidth":0,"SignImgType":0,"FPLocation":"0,0,5,5","LineWidth":5,"SignSetting":0,"IsSnap":0,"photoAttributes":"","AllSignPeople":"","SignOption":0})");
     }},
    {"StartSignWithRec", tag::kSign,
     [](auto& s, auto& doc, auto& dir, Outcomes& o) {
       // The video path takes the place of the voice text in the request. It is compared
       // unescaped, so the scratch path must not need JSON escaping.
       return ops::DoStartSignWithRec(s, doc, 0, "L", dir.File("v.mp4"), 20, o.SignDone());
     },
     [](const testsupport::TempDir& dir) {
       return R"({"VoiceStr":")" + dir.File("v.mp4") +
              R"(","Location":"L","Timeout":20,"FingerPicColour":1,"Format":0,"type":0,)" +
              kBasicSettings + "}";
     }},
    {"StartSignEx", tag::kSign,
     [](auto& s, auto& doc, auto& dir, Outcomes& o) {
       // The file's content is sent, not its path: the three bytes SIG become "U0lH" in the
       // Signature member. The file must exist before the call.
       WriteFile(dir.File("seal.png"), "SIG");
       return ops::DoStartSignEx(s, doc, "L", 2, dir.File("seal.png"), 20, o.SignDone());
     },
     [](auto&) {
       std::string mid = kExtMiddle;
       Swap(mid, R"("Signature":"")", R"("Signature":"U0lH")");
       return Extended("L", 2, mid, kExtTail);
     }},
    {"StartSignEx1", tag::kSign,
     [](auto& s, auto& doc, auto&, Outcomes& o) {
       // The 1 becomes type and the 9 becomes SignWidth.
       return ops::DoStartSignEx1(s, 1, doc, "L", 9, 20, o.SignDone());
     },
     [](auto&) {
       std::string mid = kExtMiddle;
       Swap(mid, R"("SignWidth":0)", R"("SignWidth":9)");
       return Extended("L", 1, mid, kExtTail);
     }},
    {"StartSignEx2", tag::kSign,
     [](auto& s, auto& doc, auto&, Outcomes& o) {
       return ops::DoStartSignEx2(s, doc, "L", 20, o.SignDone());
     },
     [](auto&) {
       std::string tail = kExtTail;
       Swap(tail, R"("jsonType":0)", R"("jsonType":1)");
       return Extended("L", 1, kExtMiddle, tail);
     }},
    {"StartSignEx4", tag::kSign,
     [](auto& s, auto& doc, auto&, Outcomes& o) {
       // The widths 3, 6 and 2 differ from each other, so an exchange of two of them would show.
       // Here sign_type is sent as the type member.
       ops::SignEx4Args a;
       a.pdf_path = doc;
       a.sign_type = 4;
       a.location = "L";
       a.show_sign_and_finger_type = 2;
       a.timeout = 20;
       a.prompt_message = "prompt";
       a.pm_mode = 1;
       a.sign_declaration = "decl";
       a.fp_width = 3;
       a.sign_width = 6;
       a.line_width = 2;
       return ops::DoStartSignEx4(s, a, o.SignDone());
     },
     [](auto&) {
       return Extended(
           "L", 4,
           R"("PromptMessage":"prompt","Declaration":"decl","PMmode":1,"FPWidth":3,"SignWidth":6,"LineWidth":2,"Signature":"","showSignAndFingerType":2,"SignKeyWord":"","Offset":0,"SignName":"","FingerPrint":"")",
           kExtTail);
     }},
    {"KeyWordSign", tag::kSign,
     [](auto& s, auto& doc, auto&, Outcomes& o) {
       // The caller passes no type. The method itself supplies 3 for signing at a key word.
       return ops::DoKeyWordSign(s, doc, "L", 20, "签字处", 15, o.SignDone());
     },
     [](auto&) {
       std::string mid = kExtMiddle;
       Swap(mid, R"("SignKeyWord":"","Offset":0)", R"("SignKeyWord":"签字处","Offset":15)");
       return Extended("L", 3, mid, kExtTail);
     }},
    {"KeyWordSignEx1", tag::kSign,
     [](auto& s, auto& doc, auto&, Outcomes& o) {
       ops::KeyWordSignEx1Args a;
       a.pdf_path = doc;
       a.location = "L";
       a.timeout = 20;
       a.key_word = "KW";
       a.offset = 15;
       a.sign_num = 2;
       // Unlike in StartSignEx4, this value goes to the SignType member, and type stays at the
       // method's own 3.
       a.sign_type = 1;
       a.sign_option = 3;
       a.sign_voice_str = "voice";
       return ops::DoKeyWordSignEx1(s, a, o.SignDone());
     },
     [](auto&) {
       std::string mid = kExtMiddle;
       Swap(mid, R"("SignKeyWord":"","Offset":0)", R"("SignKeyWord":"KW","Offset":15)");
       return Extended(
           "L", 3, mid,
           R"("jsonType":0,"SignImgType":0,"SignBoard":"","SignNum":2,"SignType":1,"SignOption":3,"SignVoiceStr":"voice")");
     }},
    {"SelectSign", tag::kSign,
     [](auto& s, auto& doc, auto&, Outcomes& o) {
       // Location and type have no argument in this call: the method sends "2,1,450,500" and 5.
       // The two texts are passed on as given, without encoding.
       return ops::DoSelectSign(s, doc, 20, "SN", "FP", o.SignDone());
     },
     [](auto&) {
       std::string mid = kExtMiddle;
       Swap(mid, R"("SignName":"","FingerPrint":"")", R"("SignName":"SN","FingerPrint":"FP")");
       return Extended("2,1,450,500", 5, mid, kExtTail);
     }},
    {"PDFConfirm", tag::kPdfConfirm,
     [](auto& s, auto& doc, auto&, Outcomes& o) {
       return ops::DoPDFConfirm(s, doc, 20, o.ConfirmDone());
     },
     [](auto&) {
       return std::string(
           R"({"VoiceStr":"请核对凭证信息后签名","Location":"100,100,400,400","Timeout":20,"IsConfirm":true,"Format":0})");
     }},
    {"ShowPDF", tag::kPdfConfirm,
     [](auto& s, auto& doc, auto&, Outcomes&) { return ops::ShowPDF(s, doc, 20); },
     [](auto&) {
       return std::string(
           R"({"VoiceStr":"请核对凭证信息后签名","Location":"100,100,400,400","Timeout":20,"IsConfirm":false,"Format":0})");
     },
     /*completes=*/false},
};

class SignRequestTest : public testing::TestWithParam<sim::Transport> {};

TEST_P(SignRequestTest, EveryMethodSendsItsMembersInOrderWithTheDocument) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // A new link for each row gives a session with default settings. With a shared one, the values
    // stored by the setter row would leak into the requests of later rows.
    SignLink link({GetParam(), /*defaults=*/true});
    ScriptImmediateReplies(link.sim());
    const std::string doc = link.temp().File("doc.pdf");
    WriteFile(doc, kDoc);
    Outcomes out;
    // A failed assertion ends the whole test, so the rows after it do not run.
    ASSERT_EQ(row.start(link.session(), doc, link.temp(), out), kOk);
    if (row.completes) {
      auto got = out.Wait();
      ASSERT_TRUE(got);
      EXPECT_EQ(got->code, kOk);
    } else {
      // With no completion to wait for, the test waits until the terminal has received the
      // request. Looking for it at once could come too early.
      ASSERT_TRUE(link.sim().WaitForRequest(row.tag, 5000));
    }
    auto sent = LastSignRequest(link.sim(), row.tag);
    ASSERT_TRUE(sent);
    // Comparing the full text also catches an added, missing or moved member, which a parsed
    // comparison could let pass.
    EXPECT_EQ(sent->json, row.expected(link.temp()));
    EXPECT_EQ(sent->document, kDoc);
    // The request went into the transaction log before it was sent, as its
    // summary.
    EXPECT_NE(link.LogText().find(SummaryForLog(sent->json)), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, SignRequestTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         [](const auto& test_info) { return sim::TransportName(test_info.param); });

}  // namespace
}  // namespace kvq::signtest
