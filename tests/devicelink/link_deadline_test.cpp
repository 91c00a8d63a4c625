// Every wait for the terminal ends, over TCP and over USB HID: a terminal
// that says nothing, drips its reply, goes away mid-reply or ignores a
// cancel costs a bounded time, and a reply that failed leaves nothing behind
// for the next command.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "common/result_codes.h"
#include "devicelink/split_reply.h"
#include "test_support.h"
#include "test_support/wait.h"

namespace kvq {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Short enough for a quick suite, long enough to tell a deadline from an
// answer on a loaded CI machine.
constexpr int kLinkWaitMs = 400;
constexpr int kMarginMs = 400;
// How long a test lets a call run before it calls it hung.
constexpr milliseconds kHung{6000};

enum class Transport { kTcp, kHid };

std::string Name(const ::testing::TestParamInfo<Transport>& p) {
  return p.param == Transport::kTcp ? "Tcp" : "Hid";
}

constexpr const char* kInfo = R"({"deviceSerial":"SN-7","versionNbr":"V1","IsBusiness":false})";

// A terminal on the transport under test. Over TCP it keeps every connection
// the PC makes and sends on the newest; `answer_link_checks` makes later
// connections (from the second on) answer link checks. Over HID it is one
// simulated device; `answer_link_checks` answers every request with the
// device information.
class Terminal {
 public:
  Terminal(Transport t, test::SessionFixture& f, bool answer_link_checks = false) : transport_(t) {
    if (t == Transport::kTcp) {
      tcp_ = std::make_unique<test::FakeTcpTerminal>([this, answer_link_checks](plat::TcpStream& c, int index) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          conn_ = &c;
        }
        if (!answer_link_checks || index == 0) return;
        const std::vector<std::uint8_t> info = EncodeBulkFrame(0x01, kInfo);
        std::uint8_t h[5];
        while (c.ReadExact(h, 5)) {
          std::vector<std::uint8_t> rest(GetLe32(h + 1) + 2);
          if (!c.ReadExact(rest.data(), rest.size())) return;
          c.SendAll(info.data(), info.size());
        }
      });
      f.UseTcpPort(tcp_->port());
    } else {
      hid_ = std::make_unique<test::SimTerminal>(f.dir.path());
      if (answer_link_checks) {
        answering_ = std::thread([this] {
          std::vector<std::uint8_t> info(kHidDataSize, 0);
          info[0] = 0x01;
          PutLe32(info.data() + 1, static_cast<std::uint32_t>(std::strlen(kInfo)));
          std::memcpy(info.data() + 5, kInfo, std::strlen(kInfo));
          while (!stop_.load()) {
            if (!hid_->NextOutput(100).empty()) hid_->SendReport(info);
          }
        });
      }
    }
  }
  ~Terminal() {
    stop_.store(true);
    if (answering_.joinable()) answering_.join();
  }

  // Connects (TCP) or opens (HID) the session's link as an operation's link
  // check would leave it.
  void Attach(DeviceSession& s) {
    if (transport_ == Transport::kTcp) {
      ASSERT_TRUE(s.tcp().Connect("127.0.0.1", tcp_->port()));
      ASSERT_TRUE(testsupport::WaitUntil([&] { return Connection() != nullptr; }));
    } else {
      ASSERT_TRUE(s.hid().Open());
    }
  }

  // Puts `bytes` on the wire: over TCP as they are, over HID cut into
  // reports. With a pause, one byte (TCP) or one report (HID) at a time
  // until the bytes are out or the link is gone.
  void Send(const std::vector<std::uint8_t>& bytes, milliseconds pause = milliseconds(0)) {
    const std::size_t step = pause.count() == 0 ? bytes.size() : (transport_ == Transport::kTcp ? 1 : kHidDataSize);
    for (std::size_t at = 0; at < bytes.size() && !stop_.load(); at += step) {
      const std::size_t n = std::min(step, bytes.size() - at);
      if (transport_ == Transport::kTcp) {
        plat::TcpStream* c = Connection();
        if (c == nullptr || !c->SendAll(bytes.data() + at, n)) return;
      } else if (n <= kHidDataSize) {
        hid_->SendReport(bytes.data() + at, n);
      } else {
        hid_->SendPacket(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()));
      }
      if (pause.count() > 0) std::this_thread::sleep_for(pause);  // the terminal's pace, not a wait for a result
    }
  }
  // Sends in the background; stopped when the terminal goes.
  void SendInBackground(std::vector<std::uint8_t> bytes, milliseconds pause) {
    sender_ = std::async(std::launch::async, [this, bytes = std::move(bytes), pause] { Send(bytes, pause); });
  }

  // The terminal goes away: the TCP connection closes, the HID device detaches.
  void Leave() {
    if (transport_ == Transport::kTcp) {
      if (plat::TcpStream* c = Connection()) c->Close();
    } else {
      hid_->device().Close();
    }
  }

  int connections() const { return tcp_ ? tcp_->accepted() : 0; }
  void StopSending() {
    stop_.store(true);
    if (sender_.valid()) sender_.wait();
  }

 private:
  plat::TcpStream* Connection() {
    std::lock_guard<std::mutex> lock(mu_);
    return conn_;
  }

  Transport transport_;
  std::unique_ptr<test::FakeTcpTerminal> tcp_;
  std::unique_ptr<test::SimTerminal> hid_;
  std::mutex mu_;
  plat::TcpStream* conn_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread answering_;
  std::future<void> sender_;
};

// Runs `call` on a thread of its own: its result and how long it took, or
// nothing when it was still running after kHung (the session is aborted
// then, so that the thread ends and the test fails instead of hanging).
struct Timed {
  std::optional<int> result;
  milliseconds took{0};
};
Timed RunTimed(DeviceSession& s, std::function<int()> call) {
  const Clock::time_point start = Clock::now();
  std::future<int> f = std::async(std::launch::async, std::move(call));
  Timed t;
  if (f.wait_for(kHung) == std::future_status::ready) {
    t.result = f.get();
  } else {
    s.Abort();
    f.wait();
  }
  t.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return t;
}

// The result of a call already running on `f`, or nothing when it has not
// returned within kHung (the session is aborted then, as above).
std::optional<int> Await(DeviceSession& s, std::future<int>& f) {
  if (f.wait_for(kHung) == std::future_status::ready) return f.get();
  s.Abort();
  f.wait();
  return std::nullopt;
}

class LinkDeadlineTest : public ::testing::TestWithParam<Transport> {
 protected:
  LinkDeadlineTest() : f(GetParam() == Transport::kTcp ? kModeTcp : 0) {
    LinkTimings t;
    t.link_wait_ms = kLinkWaitMs;
    t.reply_margin_ms = kMarginMs;
    t.customer_wait_ms = 60000;
    f.session->set_timings(t);
  }
  test::SessionFixture f;
  DeviceSession& s = *f.session;
};

TEST_P(LinkDeadlineTest, SilentTerminalEndsLinkCheckAndSynchronousReceiveAtTheLinkWait) {
  Terminal term(GetParam(), f);
  const Timed check = RunTimed(s, [&] { return s.CheckLink().result; });
  ASSERT_TRUE(check.result.has_value()) << "the link check never returned";
  EXPECT_EQ(*check.result, kErrReceive);
  EXPECT_GE(check.took.count(), kLinkWaitMs - 50);
  EXPECT_FALSE(s.busy()) << "the exchange is released";

  // A synchronous request's answer: no time-out of its own, the link wait.
  ExchangeToken exchange = s.ClaimExchange();
  ASSERT_TRUE(exchange);
  term.Attach(s);
  const Timed answer = RunTimed(s, [&] { return s.ReceiveFrame(0x16, true, false); });
  ASSERT_TRUE(answer.result.has_value()) << "the receive never returned";
  EXPECT_EQ(*answer.result, kErrReceive);
  EXPECT_GE(answer.took.count(), kLinkWaitMs - 50);
  EXPECT_FALSE(s.IsReading());
}

// The deadline is for the whole reply: a terminal that keeps sending a byte
// (or a report) now and then does not push it back.
TEST_P(LinkDeadlineTest, DrippingReplyEndsByTheOperationsTimeOutPlusTheMargin) {
  Terminal term(GetParam(), f);
  ExchangeToken exchange = s.ClaimExchange();
  ASSERT_TRUE(exchange);
  term.Attach(s);
  s.ExpectReplyWithin(1);  // the request gave the customer 1 s
  // Sent whole, the reply would take about 8 s at this pace.
  const bool tcp = GetParam() == Transport::kTcp;
  const std::vector<std::uint8_t> reply =
      EncodeSplitReply(0x10, std::string(tcp ? 300 : 80 * kHidDataSize, 'D'), "{}");
  term.SendInBackground(reply, milliseconds(tcp ? 25 : 100));
  const Timed r = RunTimed(s, [&] { return s.ReceiveSplitReply(0x10, false); });
  term.StopSending();
  ASSERT_TRUE(r.result.has_value()) << "the receive never returned";
  EXPECT_EQ(*r.result, kErrReceive);
  EXPECT_GE(r.took.count(), 1000 + kMarginMs - 50);
  // Well before the whole reply (about 8 s), with room for a loaded machine.
  EXPECT_LT(r.took.count(), 1000 + kMarginMs + 4500);
}

// A cancel the terminal does not answer still ends the wait, as a cancel it
// answers does (27: the operation reports nothing), and the link it cut is
// made afresh by the next exchange.
TEST_P(LinkDeadlineTest, CancelEndsASilentWaitAtOnce) {
  Terminal term(GetParam(), f);
  ExchangeToken exchange = s.ClaimExchange();
  ASSERT_TRUE(exchange);
  term.Attach(s);
  s.ExpectReplyWithin(600);
  std::future<int> waiting = std::async(std::launch::async, [&] { return s.ReceiveSplitReply(0x10, false); });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return s.IsReading(); }));
  const Clock::time_point asked = Clock::now();
  EXPECT_EQ(s.Cancel(), kOk);
  const std::optional<int> ended = Await(s, waiting);
  ASSERT_TRUE(ended.has_value()) << "the cancel did not end the wait";
  EXPECT_EQ(*ended, kCancelled);
  // The wait itself was 600 s.
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - asked).count(), 10000);
  exchange.Release();
  if (GetParam() == Transport::kTcp) {
    EXPECT_FALSE(s.tcp().IsConnected());
  } else {
    EXPECT_FALSE(s.hid().IsOpen());
  }
}

// A terminal that goes away is a failed receive (-5), wherever the reply
// stood, never the -7 of a busy or confused terminal.
TEST_P(LinkDeadlineTest, TerminalGoneMidReplyIsMinus5) {
  const std::vector<std::uint8_t> reply = EncodeSplitReply(0x10, std::string(3000, 'D'), "{}");
  const struct {
    const char* name;
    std::size_t sent;  // bytes out before the terminal goes
  } cases[] = {{"before the reply", 0}, {"inside the reply", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionFixture fx(GetParam() == Transport::kTcp ? kModeTcp : 0);
    fx.session->set_timings(s.timings());
    Terminal term(GetParam(), fx);
    term.Attach(*fx.session);
    // Over HID the part sent is its first report.
    if (c.sent > 0) term.Send(std::vector<std::uint8_t>(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(c.sent)));
    std::future<int> waiting = std::async(std::launch::async, [&] { return fx.session->ReceiveSplitReply(0x10, false); });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fx.session->IsReading(); }));
    term.Leave();
    const std::optional<int> ended = Await(*fx.session, waiting);
    ASSERT_TRUE(ended.has_value()) << "the receive outlived the terminal";
    EXPECT_EQ(*ended, kErrReceive);
  }
}

// A split reply whose items claim more than its length declares: the rest
// of what the terminal meant to send must not become the next command's
// answer.
TEST_P(LinkDeadlineTest, SplitReplyFailingItsLengthCheckLeavesNothingForTheNextCommand) {
  Terminal term(GetParam(), f, /*answer_link_checks=*/true);
  {
    ExchangeToken exchange = s.ClaimExchange();
    ASSERT_TRUE(exchange);
    term.Attach(s);
    // The document item says 2000 bytes; N covers only 40 of them.
    std::vector<std::uint8_t> reply = EncodeSplitReply(0x10, std::string(2000, 'D'), "{}");
    PutLe32(reply.data() + 1, 50);
    term.Send(reply);
    EXPECT_EQ(s.ReceiveSplitReply(0x10, false), kErrBadData);
    EXPECT_TRUE(test::LogHas(f.log_path, "数据长度错误"));
  }
  const LinkInfo next = s.CheckLink();
  EXPECT_EQ(next.result, kOk);
  EXPECT_EQ(next.deviceSerial, "SN-7");
  if (GetParam() == Transport::kTcp) {
    EXPECT_EQ(term.connections(), 2) << "the next command connects afresh";
  }
}

// A terminal that stops taking bytes (its window full, nobody reading): a
// large request fails to send instead of blocking its caller.
TEST(LinkDeadlineTcp, SendToATerminalThatReadsNothingFails) {
  test::SessionFixture f(kModeTcp);
  LinkTimings t;
  t.link_wait_ms = kLinkWaitMs;
  f.session->set_timings(t);
  test::FakeTcpTerminal term([](plat::TcpStream&, int) {});
  ASSERT_TRUE(f.session->tcp().Connect("127.0.0.1", term.port()));
  // Far more than loopback's socket buffers hold.
  FrameBuffer frame(64u << 20, /*with_crc=*/false);
  const Timed sent = RunTimed(*f.session, [&] { return f.session->SendBulkFrame(0x0D, frame); });
  ASSERT_TRUE(sent.result.has_value()) << "the send never returned";
  EXPECT_EQ(*sent.result, kErrSend);
  EXPECT_FALSE(f.session->tcp().IsConnected());
}

INSTANTIATE_TEST_SUITE_P(BothTransports, LinkDeadlineTest, ::testing::Values(Transport::kTcp, Transport::kHid),
                         Name);

}  // namespace
}  // namespace kvq
