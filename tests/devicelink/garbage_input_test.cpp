// Whatever the terminal sends, a receive ends with a result code: no crash,
// no hang, no read past a buffer (run under the sanitizers too).
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <set>

#include "common/result_codes.h"
#include "devicelink/split_reply.h"
#include "test_support.h"

namespace kvq {
namespace {

const std::set<int> kAllowed = {kOk, kCancelled, kErrRefused, kErrReceive, kErrProtocol, kErrStop, kErrBadData};

// Random bytes, often starting with the expected tag and a small length so
// that the later steps are reached too.
std::vector<std::uint8_t> Garbage(std::mt19937& rng, std::uint8_t tag) {
  std::vector<std::uint8_t> g(rng() % 3000);
  for (auto& b : g) b = static_cast<std::uint8_t>(rng());
  if (g.size() >= 5 && rng() % 4 != 0) {
    g[0] = tag;
    if (rng() % 2) PutLe32(g.data() + 1, static_cast<std::uint32_t>(rng() % (g.size() + 20)));
  }
  if (g.size() >= 10 && rng() % 2) PutLe32(g.data() + 6, static_cast<std::uint32_t>(rng() % g.size()));
  return g;
}

TEST(GarbageInput, TcpReceivesEndWithACode) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 150; ++i) {
    const std::vector<std::uint8_t> g = Garbage(rng, i % 3 == 2 ? 0x01 : 0x10);
    test::SessionFixture f(kModeTcp);
    // The terminal sends the bytes and hangs up, so no receive can wait forever.
    test::FakeTcpTerminal t([&g](plat::TcpStream& c, int) {
      std::uint8_t drain[256];
      if (c.ReadSome(drain, sizeof drain) == 0) return;
      c.SendAll(g.data(), g.size());
      c.Close();
    });
    ASSERT_TRUE(f.session->tcp().Connect("127.0.0.1", t.port()));
    f.UseTcpPort(t.port());
    int rc;
    switch (i % 3) {
      case 0: {
        // The peer may have closed already; only the receive is under test.
        (void)f.session->SendBareTag(0x10);
        rc = f.session->ReceiveFrame(0x10, i % 2 == 0, false);
        break;
      }
      case 1: {
        (void)f.session->SendBareTag(0x10);
        rc = f.session->ReceiveSplitReply(0x10, false);
        if (rc == kOk) {
          SplitReplyView v;
          ParseSplitReply(f.session->reply(), f.session->reply_size(), f.session->reply_second_length(), &v);
        }
        break;
      }
      default:
        rc = f.session->CheckLink().result;
        break;
    }
    EXPECT_TRUE(kAllowed.count(rc)) << i << " " << rc;
  }
}

TEST(GarbageInput, HidReceivesEndWithACode) {
  std::mt19937 rng(99);
  for (int i = 0; i < 150; ++i) {
    test::SessionFixture f(0);
    auto term = std::make_unique<test::SimTerminal>(f.dir.path());
    ASSERT_TRUE(f.session->hid().Open());
    const std::vector<std::uint8_t> g = Garbage(rng, 0x10);
    term->SendPacket(g);
    auto receive = std::async(std::launch::async, [&f, i] {
      if (i % 2 == 0) return f.session->ReceiveFrame(0x10, i % 4 == 0, i % 3 == 0);
      return f.session->ReceiveSplitReply(0x10, i % 3 == 0);
    });
    // A reply that declares more than was sent waits for the rest; the
    // terminal going away (unplugged, or the host shutting down) ends that wait.
    if (receive.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (i % 3 == 0) {
        term.reset();
      } else {
        f.session->Abort();
      }
    }
    if (receive.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      f.session->Abort();
      ADD_FAILURE() << "receive " << i << " still waiting";
    }
    const int rc = receive.get();
    EXPECT_TRUE(kAllowed.count(rc)) << i << " " << rc;
    if (rc == kOk && i % 2 == 1) {
      SplitReplyView v;
      ParseSplitReply(f.session->reply(), f.session->reply_size(), f.session->reply_second_length(), &v);
    }
  }
}

TEST(GarbageInput, HidSplitReplyShorterThanItsSecondHeaderIsRefused) {
  // N = 3 cannot hold the document item's header; it once passed the receive
  // and the reply's reader then went past the buffer.
  test::SessionFixture f(0);
  test::SimTerminal term(f.dir.path());
  ASSERT_TRUE(f.session->hid().Open());
  term.SendPacket({0x10, 0x03, 0x00, 0x00, 0x00, 0xd8, 0x0b, 0x00, 0x00, 0x00});
  EXPECT_EQ(f.session->ReceiveSplitReply(0x10, true), kErrProtocol);
}

}  // namespace
}  // namespace kvq
