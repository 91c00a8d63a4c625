// Link operations over the simulated USB HID bus.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "devicelink/crc16.h"
#include "common/result_codes.h"
#include "devicelink/report_markers.h"
#include "devicelink/split_reply.h"
#include "platform/ui.h"
#include "test_support.h"

namespace kvq {
namespace {

// Builds one full, zero-padded report. The declared length is independent of the payload given, so
// a test can announce more than it sends; a payload too long for one report is cut.
std::vector<std::uint8_t> Report(std::uint8_t tag, std::uint32_t length, std::string_view payload = {}) {
  std::vector<std::uint8_t> r(kHidDataSize, 0);
  r[0] = tag;
  PutLe32(r.data() + 1, length);
  if (!payload.empty()) std::memcpy(r.data() + 5, payload.data(), std::min(payload.size(), kHidReportPayload));
  return r;
}

std::vector<std::uint8_t> SignatureReport(const ReportSignature& s) {
  std::vector<std::uint8_t> r(kHidDataSize, 0);
  PutSignature(r.data(), s);
  return r;
}

// The three leading bytes by which the tests recognise the host's acknowledgement during a long
// reply.
bool IsFlowAck(const std::vector<std::uint8_t>& r) {
  return r.size() >= 3 && r[0] == 0x44 && r[1] == 0x01 && r[2] == 0x07;
}

class HidLink : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.hid().Open()); }
  // The order of these members matters: the terminal needs the fixture's directory, and s refers
  // to the session that f owns.
  test::SessionFixture f{0};
  test::SimTerminal term{f.dir.path()};
  DeviceSession& s = *f.session;
};

// Repeats A to Z. A report of 1024 bytes is not a multiple of 26 (the remainder is 10), so a lost,
// doubled or swapped neighbouring report shifts the letters and shows up in a comparison.
std::string Pattern(std::size_t n) {
  std::string p(n, '\0');
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>('A' + i % 26);
  return p;
}

TEST_F(HidLink, ReplyOf1017BytesTakesOneReportAnd1018Two) {
  for (const std::size_t n : {std::size_t{1017}, std::size_t{1018}}) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> frame = EncodeCheckedFrame(0x0C, Pattern(n));
    term.SendPacket(frame);
    // Header and CRC add 7 bytes: 1017 + 7 = 1024 fills one report exactly, and one more payload
    // byte spills into a second.
    EXPECT_EQ(frame.size() <= kHidDataSize, n == 1017);
    // A marker report right behind: the receive must not swallow it.
    term.SendReport(Report(0x55, 0));
    ASSERT_EQ(s.ReceiveFrame(0x0C, true, false), kOk);
    EXPECT_EQ(s.reply_length(), n);
    EXPECT_EQ(std::string(s.reply_payload()), Pattern(n));
    EXPECT_EQ(s.ReceiveTag(), 0x55);
  }
}

TEST_F(HidLink, ReceiveFrameResults) {
  std::vector<std::uint8_t> bad_crc = EncodeCheckedFrame(0x0C, "{\"a\":1}");
  // The CRC is taken over everything but the last two bytes, so the swap on the next line does not
  // affect it. The swap spoils the frame only if the two CRC bytes differ, which has to stay true
  // if the payload is changed.
  const std::uint16_t crc = Crc16Modbus(bad_crc.data(), bad_crc.size() - 2);
  std::swap(bad_crc[bad_crc.size() - 1], bad_crc[bad_crc.size() - 2]);
  // The receiver reads the low byte first, so it sees the swapped value. A CRC of 0x1234 would
  // arrive as 0x3412, and that number is the one expected in the log.
  const std::uint16_t received = static_cast<std::uint16_t>((crc >> 8) | ((crc & 0xFF) << 8));
  const std::string error_json = "{\"ErrorMsg\":\"纸张不足\"}";
  const struct {
    const char* name;
    std::vector<std::uint8_t> report;
    bool check_crc;
    int expected;
    // The tag is logged as a signed byte, so 0xF9 appears as 249 - 256 = -7 while 0x0C appears as
    // 12.
    std::vector<std::string> log_lines;
  } cases[] = {
      {"checked", EncodeCheckedFrame(0x0C, "{}"), true, kOk, {"接收的类型为12", "接收长度为2"}},
      {"unchecked", EncodeBulkFrame(0x0C, "raw"), false, kOk, {}},
      {"error reply", Report(0xF9, static_cast<std::uint32_t>(error_json.size()), error_json), true,
       kErrProtocol, {"接收的类型为-7", error_json}},
      {"refused", Report(0xFE, 0), true, kErrRefused, {}},
      {"stop", Report(0xF7, 0), true, kErrStop, {}},
      {"cancelled", Report(0x1B, 0), true, kCancelled, {}},
      {"other tag", Report(0x0D, 2, "{}"), true, kErrProtocol, {}},
      {"length 0", Report(0x0C, 0), true, kErrProtocol, {}},
      {"length too big", Report(0x0C, 0x3E800000), true, kErrProtocol, {}},
      {"crc swapped", bad_crc, true, kErrProtocol, {"crc校验失败" + std::to_string(received)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed reply closes the session's endpoint; each case opens it as
    // an operation would.
    ASSERT_TRUE(s.hid().Open());
    term.SendReport(c.report);
    EXPECT_EQ(s.ReceiveFrame(0x0C, c.check_crc, false), c.expected);
    for (const std::string& line : c.log_lines) EXPECT_TRUE(test::LogHas(f.log_path, line)) << line;
    // The reading flag has to be cleared on failures as well as on success.
    EXPECT_FALSE(s.IsReading());
  }
}

TEST_F(HidLink, LongReplyIsAcknowledgedAfterEvery50Reports) {
  const std::size_t reports = 120;
  // With the 7 bytes of header and CRC the frame is 122880 bytes, exactly 120 full reports.
  const std::string payload = Pattern(reports * kHidDataSize - 7);
  for (const bool ack : {true, false}) {
    SCOPED_TRACE(ack);
    term.SendPacket(EncodeCheckedFrame(0x2F, payload));
    ASSERT_EQ(s.ReceiveFrame(0x2F, true, ack), kOk);
    EXPECT_EQ(std::memcmp(s.reply_payload(), payload.data(), payload.size()), 0);
    int acks = 0;
    // Collects what the host wrote until nothing has come for 200 ms, which also leaves the queue
    // empty for the second round.
    for (std::vector<std::uint8_t> out = term.NextOutput(200); !out.empty(); out = term.NextOutput(200)) {
      acks += IsFlowAck(out);
    }
    // 120 reports give acknowledgements after the 50th and the 100th; the last 20 do not reach
    // another one.
    EXPECT_EQ(acks, ack ? 2 : 0);
    EXPECT_TRUE(test::LogHas(f.log_path, "接收完成"));
  }
}

TEST_F(HidLink, StrayCameraAnswersAreSkippedAndTheStopAnswerEndsTheWait) {
  // All screened answers are queued ahead of the real reply, so the receive succeeds only if it
  // passes over each of them.
  for (const ReportSignature& stray : sig::kScreened) term.SendReport(SignatureReport(stray));
  term.SendPacket(EncodeCheckedFrame(0x1A, "{\"name\":\"x\"}"));
  EXPECT_EQ(s.ReceiveFrame(0x1A, true, false), kOk);
  term.SendReport(SignatureReport(sig::kCameraStatusAnswer));
  term.SendReport(SignatureReport(sig::kStopAnswer));
  // The status answer is skipped and the stop answer behind it decides the result.
  EXPECT_EQ(s.ReceiveFrame(0x1A, true, false), kErrStop);
  // Answers of other groups are not screened: they are protocol errors here.
  ASSERT_TRUE(s.hid().Open());
  term.SendReport(SignatureReport(sig::kTemplateVersionAnswer));
  EXPECT_EQ(s.ReceiveFrame(0x1A, true, false), kErrProtocol);
}

TEST_F(HidLink, SplitReplyInOneOrManyReports) {
  // The small document fits one report. The large one makes a reply of 70034 bytes, which is 69
  // reports and so also passes the 50-report acknowledgement.
  for (const std::size_t doc_size : {std::size_t{100}, std::size_t{70000}}) {
    SCOPED_TRACE(doc_size);
    const std::string doc = Pattern(doc_size);
    const std::vector<std::uint8_t> reply = EncodeSplitReply(0x10, doc, "{\"SignName\":\"QUJD\"}");
    term.SendPacket(reply);
    ASSERT_EQ(s.ReceiveSplitReply(0x10, true), kOk);
    // The reply length is N, without the outer five-byte header, whereas the parser below is given
    // the full size.
    EXPECT_EQ(s.reply_length(), reply.size() - 5);
    EXPECT_EQ(s.reply_second_length(), doc_size);
    SplitReplyView v;
    ASSERT_TRUE(ParseSplitReply(s.reply(), s.reply_size(), s.reply_second_length(), &v));
    EXPECT_EQ(v.document, doc);
    EXPECT_EQ(v.json, "{\"SignName\":\"QUJD\"}");
    EXPECT_FALSE(v.has_attachment);
  }
}

TEST_F(HidLink, SplitReplyFailures) {
  // An empty document gives a second length of 0, which the receive refuses even though the
  // encoder can produce it.
  std::vector<std::uint8_t> no_second = EncodeSplitReply(0x10, "", "{}");
  const struct {
    const char* name;
    std::vector<std::uint8_t> report;
    int expected;
    const char* log_line;
  } cases[] = {
      {"cancelled", Report(0x1B, 0), kCancelled, nullptr},
      {"stop", Report(0xF7, 0), kErrStop, nullptr},
      {"refused", Report(0xFE, 0), kErrRefused, nullptr},
      {"error", Report(0xF9, 14, "{\"ErrorMsg\":1}"), kErrProtocol, "{\"ErrorMsg\":1}"},
      {"other tag", Report(0x0C, 10), kErrProtocol, "接收第一包数据格式错误"},
      {"second length 0", no_second, kErrProtocol, nullptr},
      {"N 0", Report(0x10, 0), kErrProtocol, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(s.hid().Open());
    term.SendReport(c.report);
    EXPECT_EQ(s.ReceiveSplitReply(0x10, false), c.expected);
    if (c.log_line != nullptr) {
      EXPECT_TRUE(test::LogHas(f.log_path, c.log_line));
    }
  }
}

TEST_F(HidLink, UnsatisfiableReplyLengthGivesMinus10) {
  // The limit is 1 MiB. The length used below is one less than the 0x3E800000 that is refused as a
  // protocol error in ReceiveFrameResults, so it passes the range check and fails on memory
  // instead, with a different code.
  s.set_reply_memory_limit(1 << 20);
  term.SendReport(Report(0x27, 0x3E7FFFFF));
  EXPECT_EQ(s.ReceiveFrame(0x27, false, false), kErrBadData);
  ASSERT_TRUE(s.hid().Open());
  // The view needs its explicit size because the bytes contain zeros. They form a valid document
  // header with length 5, so N is the only value that cannot be met.
  term.SendReport(Report(0x10, 0x3E7FFFFF, std::string_view("\x01\x05\0\0\0", 5)));
  EXPECT_EQ(s.ReceiveSplitReply(0x10, false), kErrBadData);
}

// The terminal answers every report of a request; `answer` builds the answer
// to report k (empty: no answer).
class Responder {
 public:
  Responder(test::SimTerminal& t, std::function<std::vector<std::uint8_t>(int, const std::vector<std::uint8_t>&)> answer)
      : thread_([this, &t, answer] {
          for (int k = 0; !stop_; ++k) {
            // The 100 ms limit lets the loop notice stop_ when the host is silent. An empty result
            // takes back the loop's increment, so k counts reports and not polls.
            std::vector<std::uint8_t> out = t.NextOutput(100);
            if (out.empty()) {
              --k;
              continue;
            }
            {
              std::lock_guard<std::mutex> lock(m_);
              // Recorded before the answer goes out, so a sender that has received its answer can
              // rely on the report being in outputs().
              outputs_.push_back(out);
            }
            std::vector<std::uint8_t> a = answer(k, out);
            if (!a.empty()) t.SendReport(a);
          }
        }) {}
  // Joins the thread, which uses the terminal by reference, so a Responder must be destroyed
  // before its terminal.
  ~Responder() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::vector<std::uint8_t>> outputs() {
    std::lock_guard<std::mutex> lock(m_);
    return outputs_;
  }
  // Outputs once `n` have arrived (or what came before the deadline).
  std::vector<std::vector<std::uint8_t>> outputs(std::size_t n) {
    (void)testsupport::WaitUntil([&] { return outputs().size() >= n; });
    return outputs();
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::vector<std::uint8_t>> outputs_;
  // Declared last because the thread starts during construction and uses the members above at
  // once.
  std::thread thread_;
};

TEST_F(HidLink, SendFrameReadsAnAnswerAfterEveryReport) {
  const std::string payload = Pattern(1018);  // 1025 bytes: two reports
  Responder r(term, [](int, const std::vector<std::uint8_t>&) { return Report(0x0B, 2, "{}"); });
  FrameBuffer frame = FrameBuffer::FromPayload(payload, true);
  ASSERT_EQ(s.SendFrame(0x0B, frame), kOk);
  // No waiting is needed here: each report was answered, and is therefore already recorded.
  const auto outs = r.outputs();
  ASSERT_EQ(outs.size(), 2u);
  const std::vector<std::uint8_t> whole = EncodeCheckedFrame(0x0B, payload);
  EXPECT_TRUE(std::equal(outs[0].begin(), outs[0].end(), whole.begin()));
  // The frame's last byte, the high half of the CRC, travels alone in the second report.
  EXPECT_EQ(outs[1][0], whole[1024]);
  EXPECT_EQ(outs[1][1], 0);  // behind the meaningful byte: zero
}

// An answer stops the transfer when it carries the request's tag, has an ErrorMsg and its
// isSucceed is not the boolean true; the text "true" counts as failure. Without ErrorMsg, or under
// another tag, the sending goes on. The 3007-byte frame needs three reports, so a count of 1 shows
// that the first answer ended it.
TEST_F(HidLink, PerChunkAnswerWithFailureStopsTheTransfer) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> answer;
    int expected;
    std::size_t reports_written;
  } cases[] = {
      {"isSucceed false", Report(0x0B, 36, "{\"isSucceed\":false,\"ErrorMsg\":\"err\"}"), kErrProtocol, 1},
      {"isSucceed text", Report(0x0B, 37, "{\"isSucceed\":\"true\",\"ErrorMsg\":\"err\"}"), kErrProtocol, 1},
      {"isSucceed true", Report(0x0B, 35, "{\"isSucceed\":true,\"ErrorMsg\":\"ok\"}"), kOk, 3},
      {"no ErrorMsg", Report(0x0B, 19, "{\"isSucceed\":false}"), kOk, 3},
      {"other tag", Report(0x0C, 36, "{\"isSucceed\":false,\"ErrorMsg\":\"err\"}"), kOk, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Scoped to the block so that its thread has ended before the next case starts another on
      // the same terminal.
      Responder r(term, [&c](int, const std::vector<std::uint8_t>&) { return c.answer; });
      FrameBuffer frame = FrameBuffer::FromPayload(Pattern(3000), true);
      EXPECT_EQ(s.SendFrame(0x0B, frame), c.expected);
      EXPECT_EQ(r.outputs().size(), c.reports_written);
    }
    if (c.expected != kOk) {
      // The declared length cuts off the report's zero padding, leaving just the JSON text to look
      // for.
      EXPECT_TRUE(test::LogHas(f.log_path, std::string(reinterpret_cast<const char*>(c.answer.data() + 5),
                                                       GetLe32(c.answer.data() + 1))));
    }
  }
}

TEST_F(HidLink, ShortFrameAndBareTag) {
  // Stays silent for the short frame, which must succeed without an answer, and answers the bare
  // tag, whose answer is then left in the input buffer.
  Responder r(term, [](int, const std::vector<std::uint8_t>& out) {
    return out[0] == 0x0F ? Report(0x0F, 2, "[]") : std::vector<std::uint8_t>{};
  });
  FrameBuffer fits = FrameBuffer::FromPayload(Pattern(1017), true);
  EXPECT_EQ(s.SendShortFrame(0x16, fits), kOk);
  FrameBuffer too_long = FrameBuffer::FromPayload(Pattern(1018), true);
  EXPECT_EQ(s.SendShortFrame(0x16, too_long), kErrInvalidArg);
  EXPECT_EQ(s.SendBareTag(0x0F), kOk);
  EXPECT_EQ(s.hid().input_data()[0], 0x0F);
  const auto outs = r.outputs();
  // Two reports for three calls: the frame that was one byte too long was refused before anything
  // was written.
  ASSERT_EQ(outs.size(), 2u);
  const std::vector<std::uint8_t> whole = EncodeCheckedFrame(0x16, Pattern(1017));
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), outs[0].begin()));
  EXPECT_EQ(outs[1][0], 0x0F);
}

TEST_F(HidLink, BulkFrameWithProgressDrivesTheProgressWindow) {
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> progress;
  const plat::WindowHandle bar = plat::CreateMessageWindow(
      "Progress Bar", [&](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        if (msg == plat::kWmUser + 1001) progress.emplace_back(w, l);
        return 0;
      });
  Responder r(term, [](int k, const std::vector<std::uint8_t>&) {
    // Answers after every second report, matching the 2 passed to the send below.
    return k % 2 == 1 ? Report(0x0D, 0) : std::vector<std::uint8_t>{};
  });
  FrameBuffer frame = FrameBuffer::FromPayload(Pattern(3000), false);  // 3005 bytes: 3 reports
  EXPECT_EQ(s.SendBulkFrameWithProgress(0x0D, frame, 2), kOk);
  plat::DestroyMessageWindow(bar);
  // Each pair is position and total. Both are two above the 3005-byte frame: 1024 + 2, 2048 + 2
  // and 3005 + 2, against a total of 3007.
  const std::vector<std::pair<std::uintptr_t, std::intptr_t>> want = {
      {1026, 3007}, {2050, 3007}, {3007, 3007}};
  EXPECT_EQ(progress, want);
  // The third report gets no answer, so the send can return before the responder has recorded it;
  // hence the wait for three.
  const auto outs = r.outputs(3);
  ASSERT_EQ(outs.size(), 3u);
  EXPECT_EQ(outs[0][0], 0x0D);
  EXPECT_EQ(GetLe32(outs[0].data() + 1), 3000u);
}

TEST_F(HidLink, WithoutTerminalWritesAndReadsFail) {
  // The terminal is still on the bus, so these calls show that a closed endpoint fails and is not
  // reopened on the way.
  s.hid().Close();
  FrameBuffer frame = FrameBuffer::FromPayload("{}", true);
  EXPECT_EQ(s.SendFrame(0x11, frame), kErrSend);
  EXPECT_EQ(s.SendShortFrame(0x11, frame), kErrSend);
  EXPECT_EQ(s.ReceiveFrame(0x11, true, false), kErrReceive);
  test::SessionFixture other(0);  // a bus with no terminal at all
  EXPECT_EQ(other.session->SendBulkFrameWithProgress(0x0D, frame, 50), kErrUnreachable);
}

}  // namespace
}  // namespace kvq
