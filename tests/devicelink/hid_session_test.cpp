// Link check, cancel, the busy rule, the bound index and Abort over the
// simulated USB HID bus.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "devicelink/crc16.h"
#include "common/result_codes.h"
#include "devicelink/report_markers.h"
#include "devicelink/json_message.h"
#include "test_support.h"
#include "test_support/wait.h"

namespace kvq {
namespace {

// Builds one full-size report: the tag, the text's length in bytes 1 to 4 (low byte first), the
// text from byte 5, and zeros behind it. "{oops" with the default tag gives 01 05 00 00 00 and
// then five text bytes. The declared length is the text's full size while the copy stops at
// kHidReportPayload, so a text has to fit one report for the two to agree.
std::vector<std::uint8_t> InfoReport(std::string_view json, std::uint8_t tag = 0x01) {
  std::vector<std::uint8_t> r(kHidDataSize, 0);
  r[0] = tag;
  PutLe32(r.data() + 1, static_cast<std::uint32_t>(json.size()));
  if (!json.empty()) std::memcpy(r.data() + 5, json.data(), std::min(json.size(), kHidReportPayload));
  return r;
}

// Answers `count` requests with `reply`, remembering the last request.
std::thread AnswerRequests(test::SimTerminal& t, std::vector<std::uint8_t> reply, int count,
                           std::vector<std::uint8_t>* last_request = nullptr) {
  // The thread keeps references to `t` and `last_request`, so both must outlive it, and a test
  // joins it before reading the request. The reply is copied. An empty output ends the loop early,
  // even when fewer than `count` requests came.
  return std::thread([&t, reply, count, last_request] {
    for (int i = 0; i < count; ++i) {
      std::vector<std::uint8_t> out = t.NextOutput();
      if (out.empty()) return;
      if (last_request != nullptr) *last_request = out;
      t.SendReport(reply);
    }
  });
}

constexpr const char* kInfo =
    R"({"versionNbr":"V3","IsBusiness":false,"deviceSerial":"SN-1","isSaveVideo":0,"CameraStatus":1,"isOpenCamera":0,"model":"K","produce":"P"})";

TEST(HidLinkCheck, ReportsTheTerminalInformationFromOneReport) {
  test::SessionFixture f(0);
  test::SimTerminal term(f.dir.path());
  std::vector<std::uint8_t> request;
  std::thread t = AnswerRequests(term, InfoReport(kInfo), 1, &request);
  const LinkInfo info = f.session->CheckLink();
  t.join();
  ASSERT_EQ(info.result, kOk);
  EXPECT_EQ(info.versionNbr, "V3");
  EXPECT_EQ(info.deviceSerial, "SN-1");
  EXPECT_EQ(info.CameraStatus, 1);
  EXPECT_EQ(info.isSaveVideo, 0);
  EXPECT_EQ(info.model, "K");
  EXPECT_EQ(info.produce, "P");
  EXPECT_TRUE(test::LogHas(f.log_path, kInfo));
  // The request: a checked frame with tag 1 in one report.
  ASSERT_EQ(request[0], 0x01);
  // n is the body's length, so the checksum covers 5 + n bytes: tag, length and body. It follows
  // them low byte first; with n = 20 it covers bytes 0 to 24 and stands in bytes 25 and 26.
  const std::uint32_t n = GetLe32(request.data() + 1);
  const std::uint16_t crc = Crc16Modbus(request.data(), 5 + n);
  EXPECT_EQ(request[5 + n], crc & 0xFF);
  EXPECT_EQ(request[6 + n], crc >> 8);
  JsonMessage sent;
  EXPECT_TRUE(sent.Parse(reinterpret_cast<const char*>(request.data() + 5), n));
  // GetInt gives -1 for a missing member, so 0 or more shows that "Second" was sent as a number.
  EXPECT_GE(sent.GetInt("Second"), 0);
}

TEST(HidLinkCheck, RefusalsAndBadReplies) {
  // This answer is told by its signature alone; the rest of the report stays zero.
  std::vector<std::uint8_t> stop(kHidDataSize, 0);
  PutSignature(stop.data(), sig::kStopAnswer);
  const struct {
    const char* name;
    std::vector<std::uint8_t> reply;
    int expected;
    const char* log_line;
  } cases[] = {
      {"busy terminal", InfoReport(R"({"IsBusiness":true})"), kErrProtocol, nullptr},
      {"not JSON", InfoReport("{oops"), kErrProtocol, "json格式错误"},
      {"length 0", InfoReport(""), kErrProtocol, "json格式错误"},
      {"stop answer", stop, kErrStop, nullptr},
  };
  // Each case gets its own session and terminal, so a refused reply cannot influence the next
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionFixture f(0);
    test::SimTerminal term(f.dir.path());
    std::thread t = AnswerRequests(term, c.reply, 1);
    EXPECT_EQ(f.session->CheckLink().result, c.expected);
    t.join();
    // A null log_line makes no claim about the log, only about the result.
    if (c.log_line != nullptr) {
      EXPECT_TRUE(test::LogHas(f.log_path, c.log_line));
    }
  }
}

// Missing members do not fail the check. They read as -1, which keeps "not reported" apart from a
// reported 0, such as the isSaveVideo in kInfo.
TEST(HidLinkCheck, MissingCameraFieldsReadAsMinus1) {
  test::SessionFixture f(0);
  test::SimTerminal term(f.dir.path());
  std::thread t = AnswerRequests(term, InfoReport(R"({"versionNbr":"V"})"), 1);
  const LinkInfo info = f.session->CheckLink();
  t.join();
  EXPECT_EQ(info.result, kOk);
  EXPECT_EQ(info.CameraStatus, -1);
  EXPECT_EQ(info.isSaveVideo, -1);
  EXPECT_EQ(info.isOpenCamera, -1);
}

TEST(HidLinkCheck, BoundIndexSelectsAmongTwoTerminals) {
  test::SessionFixture f(0);
  test::SimTerminal first(f.dir.path(), "0");
  test::SimTerminal second(f.dir.path(), "1");
  EXPECT_EQ(f.session->hid().Count(), 2);
  // The bound index is set by a free function, not through the session, so it would outlast this
  // test's fixture. The destructor puts it back to 0 however the test is left, and later tests
  // find the first terminal again.
  struct Restore {
    ~Restore() { SetBoundTerminalIndex(0); }
  } restore;
  SetBoundTerminalIndex(1);
  EXPECT_TRUE(f.session->hid().Present());
  // Only the second terminal has a thread answering it. A link check sent to the first would get
  // no reply and could not report "second".
  std::thread t = AnswerRequests(second, InfoReport(R"({"deviceSerial":"second"})"), 1);
  const LinkInfo info = f.session->CheckLink();
  t.join();
  EXPECT_EQ(info.result, kOk);
  EXPECT_EQ(info.deviceSerial, "second");
  // The first terminal must have received nothing at all; a short wait is enough because the link
  // check is already over.
  EXPECT_TRUE(first.NextOutput(50).empty());
  // Two terminals take indexes 0 and 1, so 2 points past the end. Both devices are still attached,
  // yet each call must act as if there were none instead of falling back to another terminal.
  SetBoundTerminalIndex(2);
  EXPECT_FALSE(f.session->hid().Present());
  EXPECT_FALSE(f.session->hid().Open());
  EXPECT_EQ(f.session->CheckLink().result, kErrUnreachable);
  EXPECT_EQ(f.session->Cancel(), kErrUnreachable);
}

TEST(HidLinkCheck, OtherDevicesAreNotTerminals) {
  test::SessionFixture f(0);
  // A device is on the bus, but its identity is not a terminal's, so it is left out of the count
  // and the link check ends as it does with nothing attached.
  test::SimTerminal stranger(f.dir.path(), "0", 0x1234, 0x0200);
  EXPECT_EQ(f.session->hid().Count(), 0);
  EXPECT_EQ(f.session->CheckLink().result, kErrUnreachable);
}

TEST(HidBusyAndCancel, SecondOperationIsRefusedAndCancelEndsTheWait) {
  test::SessionFixture f(0);
  test::SimTerminal term(f.dir.path());
  ASSERT_TRUE(f.session->hid().Open());
  // Takes a single output and answers it only if it is the cancel request, tag 0x1B.
  std::thread t([&term] {
    std::vector<std::uint8_t> out = term.NextOutput();
    if (!out.empty() && out[0] == 0x1B) term.SendReport(InfoReport("", 0x1B));
  });
  auto worker = std::async(std::launch::async, [&] { return f.session->ReceiveFrame(0x14, true, false); });
  // The worker must be inside its receive first. Otherwise the link check below could find the
  // session idle, and Cancel would have no wait to end.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return f.session->IsReading(); }));
  // The same code also stands for a terminal that reports itself busy; the log line checked next
  // shows that the refusal came from the PC's side.
  EXPECT_EQ(f.session->CheckLink().result, kErrProtocol);
  EXPECT_TRUE(test::LogHas(f.log_path, "true==usb.GetIsReading()正在进行业务"));
  EXPECT_EQ(f.session->Cancel(), kOk);
  // One cancel gives two results: its caller gets kOk, and the receive it interrupted returns
  // kCancelled.
  EXPECT_EQ(worker.get(), kCancelled);
  t.join();
  EXPECT_FALSE(f.session->IsReading());
}

TEST(HidBusyAndCancel, HidReadingFlagSetByAnUpdateRefusesOperations) {
  test::SessionFixture f(0);
  // No read is running and no terminal is attached. A link check that ignored the flag would end
  // in kErrUnreachable, so kErrProtocol shows that the flag is tested before the device is looked
  // for.
  f.session->SetHidReading(true);
  EXPECT_TRUE(f.session->IsReading());
  EXPECT_EQ(f.session->CheckLink().result, kErrProtocol);
  f.session->SetHidReading(false);
  EXPECT_FALSE(f.session->IsReading());
}

TEST(HidBusyAndCancel, IdleCancelNeedsTheTerminalsAnswer27) {
  // With no receive to interrupt, the result rests on the terminal's answer: tag 0x1B (27) gives
  // kOk, and another tag such as 0x0C gives kErrProtocol.
  for (const std::uint8_t answer : {std::uint8_t{0x1B}, std::uint8_t{0x0C}}) {
    test::SessionFixture f(0);
    test::SimTerminal term(f.dir.path());
    std::vector<std::uint8_t> request;
    std::thread t = AnswerRequests(term, InfoReport("", answer), 1, &request);
    EXPECT_EQ(f.session->Cancel(), answer == 0x1B ? kOk : kErrProtocol);
    t.join();
    EXPECT_EQ(request[0], 0x1B);
  }
}

TEST(Abort, UnblocksWaitingReadsOnEveryEndpoint) {
  // A worker in a receive on the session's endpoint.
  {
    test::SessionFixture f(0);
    test::SimTerminal term(f.dir.path());
    ASSERT_TRUE(f.session->hid().Open());
    auto worker = std::async(std::launch::async, [&] { return f.session->ReceiveFrame(0x15, true, false); });
    // Abort has to meet a receive in progress; called earlier, it would not show that a waiting
    // read is woken.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return f.session->IsReading(); }));
    f.session->Abort();
    // An abort ends the wait as a failed receive, unlike Cancel, which gives kCancelled.
    EXPECT_EQ(worker.get(), kErrReceive);
    // The abort lasts: the terminal is still attached, but the session no longer reaches it.
    EXPECT_EQ(f.session->CheckLink().result, kErrUnreachable);
  }
  // A link check waiting on its temporary endpoint for an answer that never comes.
  {
    test::SessionFixture f(0);
    test::SimTerminal term(f.dir.path());
    auto worker = std::async(std::launch::async, [&] { return f.session->CheckLink().result; });
    // Taking the request is the signal that the link check has sent it and has only the answer
    // left to wait for. Nothing replies, so only Abort can end the wait this early.
    ASSERT_FALSE(term.NextOutput().empty());
    f.session->Abort();
    EXPECT_EQ(worker.get(), kErrReceive);
  }
  // A worker in a TCP receive.
  {
    test::SessionFixture f(kModeTcp);
    // The handler sends nothing, so the receive below has no data to return on.
    test::FakeTcpTerminal t([](plat::TcpStream&, int) {});
    ASSERT_TRUE(f.session->tcp().Connect("127.0.0.1", t.port()));
    auto worker = std::async(std::launch::async, [&] { return f.session->ReceiveSplitReply(0x10, false); });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return f.session->IsReading(); }));
    f.session->Abort();
    EXPECT_EQ(worker.get(), kErrReceive);  // as over HID
  }
}

}  // namespace
}  // namespace kvq
