// What the PC makes of the terminal's answer: the split reply with and
// without attachment, the trajectory file, the worker's log lines, every
// failure code, cancel, and the settings that outlive a call.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/log_summary.h"
#include "devicelink/packet.h"
#include "devicelink/split_reply.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "test_support/sign_link.h"
#include "test_support/wait.h"

namespace kvq::signtest {
namespace {

// The uploaded text differs from the signed text below, so an event that merely echoed the
// caller's own file would fail the comparison of the returned document.
constexpr char kDoc[] = "%PDF-1.4 original";
constexpr char kSigned[] = "%PDF-1.4 signed by the customer";

// Each test runs once per transport against its own simulated terminal. A test scripts the
// terminal's answer, starts a signing that returns at once, and then takes the result from out_,
// which collects the completions the worker delivers.
class SignReplyTest : public testing::TestWithParam<sim::Transport> {
 protected:
  SignReplyTest() : link_({GetParam(), true}) {
    doc_ = link_.temp().File("doc.pdf");
    WriteFile(doc_, kDoc);
  }
  // Installs the answer for the next signings and ignores the request's content. The callable is
  // copied into the handler, so passing a temporary lambda is fine. A test may call this again
  // between two operations, and the later answer replaces the earlier one.
  void Reply(std::function<void(sim::Responder&)> answer) {
    link_.sim().SetHandler(tag::kSign, [answer](const sim::Request&, sim::Responder& a) {
      answer(a);
    });
  }
  // Are `lines` in the log in this order? The worker writes its last lines
  // after the completion, so the log is read once the worker has ended.
  bool LogInOrder(std::initializer_list<const char*> lines) {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return link_.session()->running_workers() == 0; }));
    const std::string log = link_.LogText();
    std::size_t at = 0;
    for (const char* line : lines) {
      // Each search starts one byte past the start of the previous match, so two expected lines
      // cannot be satisfied by the same position. "触发回调后" is a prefix of "触发回调后释放空间": if the log
      // held just the longer line, the first search would match inside it and the second would
      // find nothing. Landing inside a UTF-8 character is harmless because find compares bytes.
      at = log.find(line, at);
      if (at == std::string::npos) return false;
      ++at;
    }
    return true;
  }

  SignLink link_;
  std::string doc_;
  Outcomes out_;
};

TEST_P(SignReplyTest, SignedDocumentTextsAndTrajectoryFile) {
  Reply([](sim::Responder& a) { a.SendSplitReply(tag::kSign, kSigned, kReplyJson); });
  const std::string xml = link_.temp().File("sign.xml");
  const std::string att = link_.temp().File("att.bin");
  // The fifth argument has two roles: it is sent as VoiceStr, and it is also the path where an
  // attachment or photo is stored. Here it is a real path, so the check further down that no file
  // appeared there means something.
  ASSERT_EQ(ops::DoStartSign(link_.session(), doc_, xml, "L", att, 20, out_.SignDone()), kOk);
  auto got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  // The document travels as raw bytes and the event carries it in base64, so the expectation
  // encodes the raw text itself.
  EXPECT_EQ(got->result.document_base64, util::Base64Encode(std::string_view(kSigned)));
  // These two stay in base64 in the event: "U04=" stands for SN and "RlA=" for FP.
  EXPECT_EQ(got->result.sign_name, "U04=");
  EXPECT_EQ(got->result.finger_print, "RlA=");
  EXPECT_EQ(got->result.xml, R"(<ArrayOfPS xmlns:xsi="10,10"/>)");
  // The trajectory exactly as sent: no terminator, no byte-order mark.
  EXPECT_EQ(ReadFile(xml), R"(<ArrayOfPS xmlns:xsi="10,10"/>)");
  // No '!' after the result: no attachment file.
  EXPECT_FALSE(plat::FileExists(att));
  // The expected line is built with SummaryForLog, so the test follows the summary's format
  // instead of fixing it. It comes first in the list: the reply is logged before parsing starts,
  // and the file is written before the callback.
  const std::string logged_reply = SummaryForLog(kReplyJson);
  EXPECT_TRUE(LogInOrder({logged_reply.c_str(), "开始解析", "解析完成", "写xml前", "写xml后",
                          "触发回调后", "触发回调后释放空间"}));
  // The signature, fingerprint and trajectory only by their sizes.
  for (const char* data : {"U04=", "RlA=", "ArrayOfPS"}) {
    // This runs after LogInOrder has waited for the worker to end, so the log is complete and a
    // text that is absent now cannot still arrive late.
    EXPECT_EQ(link_.LogText().find(data), std::string::npos) << data;
  }
}

TEST_P(SignReplyTest, WithoutXmlPathNoFileButTheXmlStillReachesTheEvent) {
  Reply([](sim::Responder& a) { a.SendSplitReply(tag::kSign, kSigned, kReplyJson); });
  // An empty trajectory path is valid and means that no file is wanted. The trajectory then
  // reaches the caller through the event alone.
  ASSERT_EQ(ops::DoStartSign(link_.session(), doc_, "", "L", "V", 20, out_.SignDone()), kOk);
  auto got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  EXPECT_EQ(got->result.xml, R"(<ArrayOfPS xmlns:xsi="10,10"/>)");
  EXPECT_TRUE(LogInOrder({"开始解析", "解析完成", "回调前", "回调后", "释放空间"}));
  // The line written before the file is opened must be absent, which shows that the write step was
  // skipped and not tried with an empty name.
  EXPECT_EQ(link_.LogText().find("写xml前"), std::string::npos);
}

TEST_P(SignReplyTest, AttachmentAndPhotoGoToTheAttachmentPath) {
  // Recording: item 3 is the video, written to VideoPath.
  Reply([](sim::Responder& a) {
    sim::SendOptions flow;
    flow.flow_ack = true;
    a.SendSplitReply(tag::kSign, kSigned, kReplyJson, std::string_view("VIDEO-BYTES"), flow);
  });
  const std::string video = link_.temp().File("rec.mp4");
  ASSERT_EQ(ops::DoStartSignWithRec(link_.session(), doc_, 1, "L", video, 20, out_.SignDone()),
            kOk);
  auto got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  EXPECT_EQ(got->result.sign_name, "U04=");
  // The file is read straight after the completion, so the video must be stored before the
  // callback runs. A caller may open the file from its event handler.
  EXPECT_EQ(ReadFile(video), "VIDEO-BYTES");

  // Basic request: a "photo" is decoded into the attachment path.
  Reply([](sim::Responder& a) {
    // The photo comes inside the JSON and not as a third item, so it takes another path to the
    // same file argument. "UEhPVE8=" decodes to PHOTO, whereas the video bytes above are stored as
    // they came.
    a.SendSplitReply(tag::kSign, kSigned, R"({"xml":"","SignName":"","FingerPrint":"","photo":"UEhPVE8="})");
  });
  const std::string photo = link_.temp().File("photo.jpg");
  ASSERT_EQ(ops::DoStartSign(link_.session(), doc_, "", "L", photo, 20, out_.SignDone()), kOk);
  ASSERT_TRUE(out_.Wait());
  EXPECT_EQ(ReadFile(photo), "PHOTO");
}

TEST_P(SignReplyTest, UnwritableAttachmentOrPhotoFailsTheEvent) {
  // The caller named the file: a video or photo that does not reach it is
  // the file error, not a success without the file.
  const std::string nowhere = link_.temp().File("no/such/dir/a.bin");
  Reply([](sim::Responder& a) {
    sim::SendOptions flow;
    flow.flow_ack = true;
    a.SendSplitReply(tag::kSign, kSigned, kReplyJson, std::string_view("VIDEO-BYTES"), flow);
  });
  // The start still returns kOk. The path is not tried before the exchange, so the file error can
  // surface in the event and nowhere earlier.
  ASSERT_EQ(ops::DoStartSignWithRec(link_.session(), doc_, 1, "L", nowhere, 20, out_.SignDone()),
            kOk);
  auto got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrLocalFile) << "video";

  Reply([](sim::Responder& a) {
    a.SendSplitReply(tag::kSign, kSigned, R"({"xml":"","SignName":"","FingerPrint":"","photo":"UEhPVE8="})");
  });
  ASSERT_EQ(ops::DoStartSign(link_.session(), doc_, "", "L", nowhere, 20, out_.SignDone()), kOk);
  got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrLocalFile) << "photo";
}

TEST_P(SignReplyTest, LargeSignedDocumentArrivesWhole) {
  std::string big(3 << 20, '\0');
  // Fills 3 MiB with a pattern that exposes lost or swapped blocks. Within 512 bytes the values
  // step by 131, and i >> 9 shifts the sequence by one for the next block: byte 0 is 0, byte 1 is
  // 131, and byte 512 is 1, because 512 * 131 is a multiple of 256. The pattern repeats after 128
  // KiB, and the length of the result covers a loss of that size.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 9));
  Reply([big](sim::Responder& a) { a.SendSplitReply(tag::kSign, big, kReplyJson); });
  ASSERT_EQ(ops::DoStartSignEx(link_.session(), doc_, "L", 0, "", 20, out_.SignDone()), kOk);
  // The longer limit leaves room for 3 MiB over the slower transport. Reaching it fails the test
  // here.
  auto got = out_.Wait(60000);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two base64 texts of 4,194,304
  // characters each.
  EXPECT_TRUE(got->result.document_base64 == util::Base64Encode(std::string_view(big)));
}

// One way the terminal can spoil the exchange, with the code that the completion must then carry.
// The name labels the failing case in the test output.
struct FailureCase {
  const char* name;
  std::function<void(sim::Responder&)> answer;
  int code;
};

TEST_P(SignReplyTest, TerminalFailuresReachTheEventWithEmptyTexts) {
  const FailureCase cases[] = {
      {"refusal", [](sim::Responder& a) { a.SendRefusal(); }, kErrRefused},
      {"stop", [](sim::Responder& a) { a.SendStop(); }, kErrStop},
      {"error reply", [](sim::Responder& a) { a.SendError("paper jam"); }, kErrProtocol},
      {"unexpected tag", [](sim::Responder& a) { a.SendTag(0x11); }, kErrProtocol},
      {"result not JSON",
       [](sim::Responder& a) { a.SendSplitReply(tag::kSign, kSigned, "not json"); },
       kErrProtocol},
      {"document longer than the reply",
       [](sim::Responder& a) {
         // N says 20 bytes follow; the document claims 1000 of them.
         std::string r(1, static_cast<char>(tag::kSign));
         // N is honest: one byte 0x01, four bytes of M and 15 filler bytes make the 20 that
         // follow. The outer frame is therefore complete, and just the inner length is wrong,
         // since 1000 cannot fit in 20. That gives kErrBadData, while a well-framed reply with
         // unreadable JSON gives kErrProtocol. The strings are sized to four bytes first because
         // PutLe32 writes into existing storage.
         std::string n(4, '\0'), m(4, '\0');
         PutLe32(reinterpret_cast<std::uint8_t*>(n.data()), 20);
         PutLe32(reinterpret_cast<std::uint8_t*>(m.data()), 1000);
         r += n + "\x01" + m + std::string(15, 'x');
         a.SendRaw(r);
       },
       kErrBadData},
  };
  // The cases share one link, so each failure also has to leave it fit for the next signing, whose
  // start must again return kOk.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reply(c.answer);
    ASSERT_EQ(ops::DoStartSign(link_.session(), doc_, link_.temp().File("x.xml"), "L", "V", 20,
                               out_.SignDone()),
              kOk);
    auto got = out_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, c.code);
    EXPECT_TRUE(got->result.document_base64.empty() && got->result.xml.empty() &&
                got->result.sign_name.empty() && got->result.finger_print.empty());
    // The path is the same in all cases and is never deleted between them. Once a failed reply
    // created the file, the cases after it would fail here too.
    EXPECT_FALSE(plat::FileExists(link_.temp().File("x.xml")));
  }
}

TEST_P(SignReplyTest, UnwritableXmlPathFailsTheEvent) {
  Reply([](sim::Responder& a) { a.SendSplitReply(tag::kSign, kSigned, kReplyJson); });
  ASSERT_EQ(ops::DoStartSign(link_.session(), doc_, link_.temp().File("no/such/dir/s.xml"), "L",
                             "V", 20, out_.SignDone()),
            kOk);
  auto got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrLocalFile);
  // The document arrived intact, yet a failed trajectory write empties it in the event. A caller
  // never gets a file error together with a usable document.
  EXPECT_TRUE(got->result.document_base64.empty());
}

TEST_P(SignReplyTest, CancelEndsTheWaitWithoutAnEvent) {
  // The terminal holds the request until the customer acts. A cancel makes proceeded() false, so
  // the handler returns without sending a reply.
  link_.sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) {
    if (a.WaitForCustomer(sim::kWaitForever).proceeded())
      a.SendSplitReply(tag::kSign, kSigned, kReplyJson);
  });
  ASSERT_EQ(ops::DoStartSign(link_.session(), doc_, "", "L", "V", 20, out_.SignDone()), kOk);
  // Both sides are awaited before the cancel. The terminal waiting shows that the request has
  // arrived, and IsReading shows that the worker is blocked on the reply, which is the state this
  // test wants to interrupt.
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
  // A second operation meanwhile is refused by the busy rule.
  EXPECT_EQ(ops::DoStartSign(link_.session(), doc_, "", "L", "V", 20, out_.SignDone()),
            kErrProtocol);
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  // The cancelled worker has ended, and without a completion.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->running_workers() == 0; }));
  // The zero covers two calls: the cancelled signing and the second one, which was refused through
  // its return value and so must not report through the callback as well.
  EXPECT_EQ(out_.count(), 0u);

  // The link is usable again, and the confirmation is cancelled the same way.
  link_.sim().SetHandler(tag::kPdfConfirm, [](const sim::Request& q, sim::Responder& a) {
    if (a.WaitForCustomer(sim::kWaitForever).proceeded()) a.SendTag(q.tag);
  });
  ASSERT_EQ(ops::DoPDFConfirm(link_.session(), doc_, 20, out_.ConfirmDone()), kOk);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->running_workers() == 0; }));
  EXPECT_EQ(out_.count(), 0u);
}

// The signing's time-out bounds the whole wait for its reply: a terminal
// that drips the reply (a byte, or over USB HID a report, now and then) does
// not extend it by sending, and the event says the receive failed.
TEST_P(SignReplyTest, DrippingTerminalEndsTheSigningByItsTimeOutPlusTheMargin) {
  LinkTimings timings = link_.session()->timings();
  // A short margin keeps the test quick. With the time-out of 1 s passed below, the wait should
  // end about 1500 ms after the request.
  timings.reply_margin_ms = 500;
  link_.session()->set_timings(timings);
  // The handler runs outside the test's own flow and may still be in its loop when the test body
  // returns. Shared ownership keeps the flag alive for it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const bool tcp = GetParam() == sim::Transport::kTcp;
  link_.sim().SetHandler(tag::kSign, [stop, tcp](const sim::Request&, sim::Responder& a) {
    // About 8 s to send whole at this pace.
    const std::vector<std::uint8_t> reply =
        EncodeSplitReply(tag::kSign, std::string(tcp ? 300 : 80 * kHidDataSize, 'D'), kReplyJson);
    const std::size_t step = tcp ? 1 : kHidDataSize;
    for (std::size_t at = 0; at < reply.size() && !stop->load(); at += step) {
      // Over TCP one byte goes out every 25 ms, over HID one report's worth of data every 100 ms.
      // Either gap is far shorter than the time-out, so a limit that restarted with each arrival
      // would not expire while the reply drips.
      const std::string_view piece(reinterpret_cast<const char*>(reply.data()) + at,
                                   std::min(step, reply.size() - at));
      if (!a.SendRaw(piece)) return;
      plat::SleepMs(tcp ? 25 : 100);  // the terminal's pace
    }
  });
  const std::int64_t start = plat::MonotonicMs();
  ASSERT_EQ(ops::DoStartSign(link_.session(), doc_, "", "L", "V", 1, out_.SignDone()), kOk);
  // The limit lies above the expected 1.5 s and below the time the whole reply needs. A signing
  // that sat through the full reply is therefore reported as still waiting.
  auto got = out_.Wait(6000);
  // Set before the assertions, so the sending loop ends even when one of them leaves the test
  // early.
  stop->store(true);
  ASSERT_TRUE(got) << "the signing is still waiting";
  EXPECT_EQ(got->code, kErrReceive);
  const std::int64_t took = plat::MonotonicMs() - start;
  // The lower bound of 1450 ms allows 50 ms for clock differences. The upper bound of 4000 ms
  // allows for the link check, the upload and a loaded machine, and still lies well below the full
  // sending time.
  EXPECT_GE(took, 1000 + 500 - 50);
  EXPECT_LT(took, 1000 + 500 + 2500);
}

TEST_P(SignReplyTest, JsonTypeLivesForOneRequest) {
  link_.sim().SetHandler(tag::kSign, [](const sim::Request& q, sim::Responder& a) {
    // The same reply serves both signings of this test, so any difference between their events
    // comes from the jsonType the PC set for the request. "data" is a JSON string whose escaped
    // quotes are undone by parsing.
    a.SendSplitReply(q.tag, kSigned,
                     R"({"xml":"X","SignName":"S","FingerPrint":"F","data":"{\"k\":1}"})");
  });
  ASSERT_EQ(ops::DoStartSignEx2(link_.session(), doc_, "L", 20, out_.SignDone()), kOk);
  auto got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->result.data, R"({"k":1})");
  EXPECT_TRUE(got->result.sign_name.empty());  // the JSON-data event has no picture texts

  ASSERT_EQ(ops::DoStartSignEx(link_.session(), doc_, "L", 0, "", 20, out_.SignDone()), kOk);
  got = out_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->result.sign_name, "S");
  EXPECT_NE(LastSignRequest(link_.sim(), tag::kSign)->json.find(R"("jsonType":0)"),
            std::string::npos);

  // A failed Ex2 does not leave it set either.
  EXPECT_EQ(ops::DoStartSignEx2(link_.session(), doc_, "", 20, out_.SignDone()), kErrInvalidArg);
  EXPECT_EQ(link_.session()->settings().jsonType, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, SignReplyTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         [](const auto& test_info) { return sim::TransportName(test_info.param); });

// ---- argument checks and settings (no terminal traffic needed)

class SignArgumentTest : public testing::Test {
 protected:
  SignArgumentTest() {
    doc_ = link_.temp().File("doc.pdf");
    WriteFile(doc_, kDoc);
    link_.sim().SetHandler(tag::kSign, [](const sim::Request& q, sim::Responder& a) {
      a.SendSplitReply(q.tag, kSigned, kReplyJson);
    });
  }
  SignLink link_;
  std::string doc_;
  Outcomes out_;
};

TEST_F(SignArgumentTest, InvalidArgumentsReturnMinusOneWithoutTraffic) {
  const auto& s = link_.session();
  auto done = out_.SignDone();
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  // Each row spoils one argument. The ClickSign area is x1,y1,x2,y2: "5,0,5,9" has four valid
  // numbers but x1 equals x2, so it has no width. The recording type accepts 0 and 1, hence the
  // probes at 2 and -1.
  const Case cases[] = {
      {"StartSign empty PDFPath", [&] { return ops::DoStartSign(s, "", "", "L", "V", 20, done); }},
      {"StartSign empty Location", [&] { return ops::DoStartSign(s, doc_, "", "", "V", 20, done); }},
      {"StartSign empty VoiceStr", [&] { return ops::DoStartSign(s, doc_, "", "L", "", 20, done); }},
      {"ClickSign x1 not below x2", [&] { return ops::DoClickSign(s, doc_, "L", "5,0,5,9", 20, done); }},
      {"ClickSign three parts", [&] { return ops::DoClickSign(s, doc_, "L", "1,2,3", 20, done); }},
      {"ClickSign five parts", [&] { return ops::DoClickSign(s, doc_, "L", "1,2,3,4,5", 20, done); }},
      {"ClickSign negative", [&] { return ops::DoClickSign(s, doc_, "L", "-1,0,5,5", 20, done); }},
      {"ClickSign not numbers", [&] { return ops::DoClickSign(s, doc_, "L", "a,b,c,d", 20, done); }},
      {"StartSignWithRec type 2", [&] { return ops::DoStartSignWithRec(s, doc_, 2, "L", "v", 20, done); }},
      {"StartSignWithRec type -1", [&] { return ops::DoStartSignWithRec(s, doc_, -1, "L", "v", 20, done); }},
      {"StartSignWithRec empty VideoPath", [&] { return ops::DoStartSignWithRec(s, doc_, 0, "L", "", 20, done); }},
      {"StartSignEx empty Location", [&] { return ops::DoStartSignEx(s, doc_, "", 0, "", 20, done); }},
      {"PDFConfirm TimeOut 0", [&] { return ops::DoPDFConfirm(s, doc_, 0, out_.ConfirmDone()); }},
      {"PDFConfirm empty PDFPath", [&] { return ops::DoPDFConfirm(s, "", 20, out_.ConfirmDone()); }},
      {"ShowPDF TimeOut 0", [&] { return ops::ShowPDF(s, doc_, 0); }},
  };
  ops::SetSignWidth(*s, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), kErrInvalidArg);
  }
  // No link check was sent either, so the arguments are judged before the terminal is contacted at
  // all. The order matters to callers: a bad argument gives the same code whether or not a
  // terminal is connected.
  EXPECT_EQ(link_.sim().RequestCount(tag::kSign) + link_.sim().RequestCount(tag::kPdfConfirm), 0u);
  EXPECT_EQ(link_.sim().RequestCount(tag::kLinkCheck), 0u);
  // A rejected FPLocation leaves the stored one as it was.
  EXPECT_EQ(s->settings().FPLocation, "");
  EXPECT_EQ(out_.count(), 0u);
}

// The steps build on each other: what one rejected call stored decides the result of the next.
// Reordering them changes what is tested.
TEST_F(SignArgumentTest, StoredWidthsOutliveTheFailedCall) {
  const auto& s = link_.session();
  ops::SignEx4Args a;
  a.pdf_path = doc_;
  a.location = "L";
  a.timeout = 20;
  a.fp_width = 4;
  a.sign_width = 8;
  a.line_width = 0;  // invalid, but stored first
  EXPECT_EQ(ops::DoStartSignEx4(s, a, out_.SignDone()), kErrInvalidArg);
  EXPECT_EQ(s->settings().LineWidth, 0);
  EXPECT_EQ(s->settings().SignWidth, 8);
  // Every later extended request fails until a LineWidth of at least 1 is stored.
  EXPECT_EQ(ops::DoKeyWordSign(s, doc_, "L", 20, "K", 5, out_.SignDone()), kErrInvalidArg);
  EXPECT_EQ(s->settings().Offset, 5);  // stored before the check as well
  EXPECT_EQ(ops::DoSelectSign(s, doc_, 20, "", "", out_.SignDone()), kErrInvalidArg);
  // The basic request does not check the widths and sends them as stored.
  ASSERT_EQ(ops::DoStartSign(s, doc_, "", "L", "V", 20, out_.SignDone()), kOk);
  ASSERT_TRUE(out_.Wait());
  // The widths 4 and 8 came from the rejected Ex4 call, so a failed call can alter what a later
  // basic request sends.
  EXPECT_NE(LastSignRequest(link_.sim(), tag::kSign)->json.find(R"("FPWidth":4,"SignWidth":8)"),
            std::string::npos);

  // 1 is the smallest accepted value. The call stores it before the check, so the same call that
  // repairs the setting already succeeds.
  a.line_width = 1;
  ASSERT_EQ(ops::DoStartSignEx4(s, a, out_.SignDone()), kOk);
  ASSERT_TRUE(out_.Wait());
  // The -1 is the sign width. Like the line width above, it is stored first and rejected
  // afterwards.
  EXPECT_EQ(ops::DoStartSignEx1(s, 0, doc_, "L", -1, 20, out_.SignDone()), kErrInvalidArg);
  EXPECT_EQ(s->settings().SignWidth, -1);
}

TEST_F(SignArgumentTest, SetSignOptionLogsIt) {
  EXPECT_EQ(ops::SetSignOption(*link_.session(), 7), kOk);
  EXPECT_NE(link_.LogText().find("m_SignOption=7"), std::string::npos);
}

TEST_F(SignArgumentTest, NoWorkerThreadGivesMinusOneAndTheMessageBox) {
  std::string shown;
  // The observer writes to a local variable and both hooks belong to the platform layer, not to
  // this link. They are reset before the first assertion, so a failing check cannot leave them
  // active for later tests.
  plat::SetMessageBoxObserver([&shown](const std::string& text) { shown = text; });
  plat::SetThreadStartFailureForTesting(true);
  const int r = ops::DoStartSign(link_.session(), doc_, "", "L", "V", 20, out_.SignDone());
  plat::SetThreadStartFailureForTesting(false);
  plat::SetMessageBoxObserver(nullptr);
  EXPECT_EQ(r, kErrInvalidArg);
  EXPECT_EQ(shown, "创建线程失败!");
  EXPECT_EQ(out_.count(), 0u);
}

TEST_F(SignArgumentTest, BusyTerminalIsRefusedByTheLinkCheck) {
  link_.sim().UpdateInfo([](sim::TerminalInfo& i) { i.IsBusiness = true; });
  EXPECT_EQ(ops::DoStartSign(link_.session(), doc_, "", "L", "V", 20, out_.SignDone()),
            kErrProtocol);
  // The document never left the PC. The code is the same one a busy session gives, so a caller
  // cannot tell the two apart by the return value.
  EXPECT_EQ(link_.sim().RequestCount(tag::kSign), 0u);
}

}  // namespace
}  // namespace kvq::signtest
