// The two links to the terminal and the session's choice of link per
// exchange, against the simulator (TCP and a simulated HID device).
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "common/result_codes.h"
#include "devicelink/device_session.h"
#include "platform/hid.h"
#include "platform/profile.h"
#include "sim/terminal_simulator.h"
#include "test_support.h"

namespace kvq {
namespace {

using sim::Request;
using sim::Responder;
using sim::Transport;

// Tags of the scripted requests: nothing the simulator answers on its own.
constexpr std::uint8_t kEcho = 0x70;      // answered with its payload and kTail in a checked frame
constexpr std::uint8_t kBare = 0x71;      // a bare tag, answered with one checked frame
constexpr std::uint8_t kSilent = 0x72;    // never answered until the link goes
// Makes the echo longer than one HID report.
const std::string kTail(3000, '.');

// One simulator; the session's mode and whether a USB terminal is attached
// are the test's.
class LinkFixture {
 public:
  explicit LinkFixture(int mode, bool usb_attached = true) {
    sim::SimulatorOptions o;
    o.tcp_port = 0;
    o.hid_dir = usb_attached ? dir.path() : std::string();
    o.record = true;
    sim_ = std::make_unique<sim::TerminalSimulator>(o);
    started = sim_->Start();
    bus = plat::MakeSimHidBus(dir.path());
    session = std::make_shared<DeviceSession>(bus.get());
    const std::string ini = dir.File("config.ini");
    plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
    plat::WriteProfileString("网络版", "port", std::to_string(sim_->tcp_port()), ini);
    session->set_config_path(ini);
    session->set_mode(mode);
    LinkTimings t = session->timings();
    t.link_wait_ms = 3000;
    session->set_timings(t);
    sim::TagProfile checked;
    checked.form = sim::RequestForm::kChecked;
    sim_->SetProfile(kEcho, checked);
    sim_->SetHandler(kEcho, [](const Request& q, Responder& a) { a.SendChecked(kEcho, std::string(q.text()) + kTail); });
    sim_->SetHandler(kBare, [](const Request&, Responder& a) { a.SendChecked(kBare, "{\"bare\":1}"); });
    sim_->SetHandler(kSilent, [](const Request&, Responder& a) { a.WaitForCustomer(sim::kWaitForever); });
  }
  sim::TerminalSimulator& sim() { return *sim_; }

  // The transports the requests with `tag` arrived on, in order.
  std::vector<Transport> TransportsOf(std::uint8_t tag) const {
    std::vector<Transport> out;
    for (const Request& q : sim_->Requests())
      if (q.tag == tag) out.push_back(q.transport);
    return out;
  }

  // Sends `payload` as a checked frame in one write with kEcho and reads the
  // echo.
  int Echo(const std::string& payload) {
    FrameBuffer frame = FrameBuffer::FromPayload(payload, /*with_crc=*/true);
    if (int rc = session->SendShortFrame(kEcho, frame); rc != kOk) return rc;
    if (int rc = session->ReceiveFrame(kEcho, /*check_crc=*/true, false); rc != kOk) return rc;
    const std::string echo(session->reply_payload(), session->reply_length());
    EXPECT_EQ(echo, payload + kTail);
    return echo == payload + kTail ? kOk : -100;
  }

  test::ScratchDir dir;
  bool started = false;
  std::unique_ptr<plat::HidBus> bus;
  std::shared_ptr<DeviceSession> session;

 private:
  std::unique_ptr<sim::TerminalSimulator> sim_;
};

// --- each link class on its own carrier (the mode's link)

class EachLink : public ::testing::TestWithParam<Transport> {
 protected:
  EachLink() : f(GetParam() == Transport::kTcp ? kModeTcp : 0) {}
  void SetUp() override { ASSERT_TRUE(f.started); }
  TerminalLink& expected_link() {
    if (GetParam() == Transport::kTcp) return f.session->tcp_link();
    return f.session->hid_link();
  }
  LinkFixture f;
};

TEST_P(EachLink, FrameRoundTripAndBareTagWithoutAnswer) {
  ExchangeToken exchange;
  ASSERT_EQ(f.session->OpenExchange(exchange), kOk);
  EXPECT_EQ(&f.session->link(), &expected_link());
  ASSERT_EQ(f.Echo("{\"n\":1}"), kOk);
  // The bare tag waits for nothing: the terminal's answer is left for the
  // receive (a send that read an answer report would have taken it).
  ASSERT_EQ(f.session->WriteTag(kBare), kOk);
  ASSERT_EQ(f.session->ReceiveFrame(kBare, /*check_crc=*/true, false), kOk);
  EXPECT_EQ(std::string(f.session->reply_payload()), "{\"bare\":1}");
  EXPECT_EQ(f.TransportsOf(kBare), std::vector<Transport>{GetParam()});
}

TEST_P(EachLink, CutWhileReadingEndsTheReceive) {
  ExchangeToken exchange;
  ASSERT_EQ(f.session->OpenExchange(exchange), kOk);
  ASSERT_EQ(f.session->WriteTag(kSilent), kOk);
  std::future<int> receive = std::async(std::launch::async, [&] {
    return f.session->ReceiveFrame(kSilent, /*check_crc=*/true, false);
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return f.session->IsReading(); }));
  f.session->link().Cut();
  ASSERT_EQ(receive.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(receive.get(), kErrReceive);
  EXPECT_FALSE(f.session->IsReading());
}

TEST_P(EachLink, CancelOnAnIdleLinkIsAnsweredOnThatLink) {
  EXPECT_EQ(f.session->Cancel(), kOk);
  EXPECT_EQ(f.TransportsOf(tag::kCancel), std::vector<Transport>{GetParam()});
}

INSTANTIATE_TEST_SUITE_P(BothCarriers, EachLink, ::testing::Values(Transport::kTcp, Transport::kHid),
                         [](const auto& p) { return std::string(sim::TransportName(p.param)); });

// --- the session's choice per exchange in network mode

TEST(LinkChoice, NetworkModeSendsUsbOnlyExchangesToTheUsbSideAndTheOthersToTcp) {
  LinkFixture f(kModeTcp);
  ASSERT_TRUE(f.started);
  {
    ExchangeToken exchange;
    ASSERT_EQ(f.session->OpenExchange(exchange, LinkUse::kUsbOnly), kOk);
    FrameBuffer frame = FrameBuffer::FromPayload("{\"usb\":1}", true);
    ASSERT_EQ(f.session->SendShortFrame(kEcho, frame), kOk);
    // The worker that carries the exchange on reads on the link it chose.
    std::promise<int> received;
    ASSERT_TRUE(f.session->StartWorker(std::move(exchange), [&, s = f.session](ExchangeToken& held) {
      const int rc = s->ReceiveFrame(kEcho, /*check_crc=*/true, false);
      held.Release();
      received.set_value(rc);
    }));
    std::future<int> done = received.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(done.get(), kOk);
  }
  {
    // The choice ended with that exchange.
    ExchangeToken exchange;
    ASSERT_EQ(f.session->OpenExchange(exchange), kOk);
    EXPECT_EQ(f.Echo("{\"tcp\":1}"), kOk);
  }
  EXPECT_EQ(f.TransportsOf(kEcho), (std::vector<Transport>{Transport::kHid, Transport::kTcp}));
  // Both link checks went over the mode's link.
  EXPECT_EQ(f.TransportsOf(tag::kLinkCheck), (std::vector<Transport>{Transport::kTcp, Transport::kTcp}));
}

TEST(LinkChoice, NetworkModeWithoutAUsbTerminalRefusesUsbOnlyExchangesAndSendsNothingMore) {
  LinkFixture f(kModeTcp, /*usb_attached=*/false);
  ASSERT_TRUE(f.started);
  ExchangeToken exchange;
  EXPECT_EQ(f.session->OpenExchange(exchange, LinkUse::kUsbOnly), kErrUnreachable);
  const std::vector<Request> requests = f.sim().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].tag, tag::kLinkCheck);
}

TEST(LinkChoice, UsbLinkAsInModeStaysClosedInNetworkModeAndOpensInUsbMode) {
  for (const int mode : {kModeTcp, 0}) {
    SCOPED_TRACE(mode);
    LinkFixture f(mode);
    ASSERT_TRUE(f.started);
    ExchangeToken exchange;
    ASSERT_EQ(f.session->OpenExchange(exchange, LinkUse::kUsbAsInMode), kOk);
    FrameBuffer frame = FrameBuffer::FromPayload("{}", true);
    EXPECT_EQ(f.session->SendShortFrame(kEcho, frame), mode == kModeTcp ? kErrSend : kOk);
    if (mode != kModeTcp) {
      EXPECT_TRUE(f.sim().WaitForRequest(kEcho, 3000));
    }
    EXPECT_EQ(f.TransportsOf(kEcho).size(), mode == kModeTcp ? 0u : 1u);
  }
}

// Requests both sides serve, but only while the USB side is attached: in
// network mode they go over TCP once the USB device opened; without it -3
// and nothing after the link check. In USB mode they are the mode's.
TEST(LinkChoice, ModeLinkWithUsbAttachedNeedsTheUsbSideButTalksOnTheModesLink) {
  struct Case {
    int mode;
    bool usb_attached;
    int opened;
    std::vector<Transport> echoes;
  };
  const Case cases[] = {
      {kModeTcp, true, kOk, {Transport::kTcp}},
      {kModeTcp, false, kErrUnreachable, {}},
      {0, true, kOk, {Transport::kHid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", usb " << c.usb_attached);
    LinkFixture f(c.mode, c.usb_attached);
    ASSERT_TRUE(f.started);
    ExchangeToken exchange;
    ASSERT_EQ(f.session->OpenExchange(exchange, LinkUse::kModeWithUsbAttached), c.opened);
    if (c.opened == kOk) {
      EXPECT_EQ(f.Echo("{\"both\":1}"), kOk);
    }
    EXPECT_EQ(f.TransportsOf(kEcho), c.echoes);
    EXPECT_EQ(f.TransportsOf(tag::kLinkCheck).size(), 1u);
  }
}

TEST(LinkChoice, CancelGoesToTheLinkTheWaitingExchangeChose) {
  LinkFixture f(kModeTcp);
  ASSERT_TRUE(f.started);
  ExchangeToken exchange;
  ASSERT_EQ(f.session->OpenExchange(exchange, LinkUse::kUsbOnly), kOk);
  ASSERT_EQ(f.session->WriteTag(kSilent), kOk);
  std::future<int> receive = std::async(std::launch::async, [&] {
    const int rc = f.session->ReceiveFrame(kSilent, /*check_crc=*/true, false);
    exchange.Release();
    return rc;
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return f.session->IsReading(); }));
  EXPECT_EQ(f.session->Cancel(), kOk);
  ASSERT_EQ(receive.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(receive.get(), kCancelled);
  EXPECT_EQ(f.TransportsOf(tag::kCancel), std::vector<Transport>{Transport::kHid});
}

}  // namespace
}  // namespace kvq
