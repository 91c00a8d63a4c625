/*
 * Tests TcpListener and TcpStream over loopback, on a port the system picks. The fixture listens
 * first, then ConnectPair joins client_ to an accepted stream, and the tests send, read and close
 * from either end. Blocking calls run on a second thread so that the test can act while they wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/thread.h"
#include "test_support/blocked_thread.h"

namespace kvq::plat {
namespace {

class TcpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(listener_.Listen("127.0.0.1", 0)); }
  // A connected pair: client_ and the accepted server side.
  std::unique_ptr<TcpStream> ConnectPair() {
    // Accept blocks, so it runs on its own thread while this one connects. The join must come
    // before the return, as it makes the acceptor's write to server visible here.
    std::unique_ptr<TcpStream> server;
    std::thread acceptor([&] { server = listener_.Accept(); });
    EXPECT_TRUE(client_.Connect("127.0.0.1", listener_.Port()));
    acceptor.join();
    return server;
  }
  TcpListener listener_;
  TcpStream client_;
};

TEST_F(TcpTest, SendsAndReadsBothWaysAndReusesTheConnection) {
  auto server = ConnectPair();
  ASSERT_TRUE(server);
  EXPECT_NE(listener_.Port(), 0);
  EXPECT_EQ(client_.PeerAddress(), "127.0.0.1:" + std::to_string(listener_.Port()));
  EXPECT_TRUE(client_.Connect("127.0.0.1", listener_.Port())) << "reuses the open connection";

  // More than one socket buffer, so ReadExact has to loop.
  std::vector<std::uint8_t> big(3 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  // 3 MiB does not fit into the socket buffers, so sending and reading on one thread would block
  // for good.
  std::thread sender([&] { EXPECT_TRUE(client_.SendAll(big.data(), big.size())); });
  std::vector<std::uint8_t> got(big.size());
  ASSERT_TRUE(server->ReadExact(got.data(), got.size()));
  sender.join();
  EXPECT_EQ(got, big);

  ASSERT_TRUE(server->SendAll("ok", 2));
  char buf[8] = {};
  EXPECT_EQ(client_.ReadSome(buf, sizeof buf), 2u);
  EXPECT_EQ(std::string(buf, 2), "ok");
}

TEST_F(TcpTest, PeerCloseFailsTheReadAndClosesTheStream) {
  auto server = ConnectPair();
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->SendAll("ab", 2));
  // The peer leaves after two of the four bytes wanted. ReadExact must fail instead of returning a
  // part, and the stream then closes itself.
  server.reset();
  char buf[4];
  EXPECT_FALSE(client_.ReadExact(buf, 4)) << "two bytes then end of stream";
  EXPECT_FALSE(client_.IsOpen());
  EXPECT_FALSE(client_.SendAll("x", 1));
  EXPECT_EQ(client_.ReadSome(buf, 4), 0u);
  EXPECT_EQ(client_.PeerAddress(), "");

  // The next connect makes a new connection.
  auto again = ConnectPair();
  ASSERT_TRUE(again);
  EXPECT_TRUE(client_.IsOpen());
}

// By default, writing to a closed connection raises SIGPIPE, which would end the whole test
// program.
TEST_F(TcpTest, SendingToAClosedPeerFailsWithoutASignal) {
  auto server = ConnectPair();
  ASSERT_TRUE(server);
  server.reset();
  std::vector<char> chunk(1 << 16, 'x');
  bool ok = true;
  // The first sends may still succeed, because the error shows only after the peer has answered
  // with a reset; hence up to 100 tries of 64 KiB.
  for (int i = 0; i < 100 && ok; ++i) ok = client_.SendAll(chunk.data(), chunk.size());
  EXPECT_FALSE(ok);
  EXPECT_FALSE(client_.IsOpen());
}

TEST_F(TcpTest, CloseFromAnotherThreadEndsABlockedReadWhileSendsGoOn) {
  auto server = ConnectPair();
  ASSERT_TRUE(server);
  std::atomic<int> result{-1};
  std::promise<testsupport::BlockedThreadProbe> probe;
  std::thread reader([&] {
    char b;
    probe.set_value(testsupport::BlockedThreadProbe::OfThisThread());
    result = client_.ReadExact(&b, 1) ? 1 : 0;
  });
  // A write on another thread while the read waits (a cancel request).
  EXPECT_TRUE(probe.get_future().get().WaitUntilBlocked());
  // Sending must not wait for the blocked reader, otherwise this line would hang.
  ASSERT_TRUE(client_.SendAll("c", 1));
  char b;
  ASSERT_TRUE(server->ReadExact(&b, 1));
  client_.Close();
  reader.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(client_.IsOpen());
  EXPECT_EQ(server->ReadSome(&b, 1), 0u) << "the peer sees the close";
}

TEST_F(TcpTest, CloseEndsABlockedAcceptAndFailedConnectsLeaveNothingOpen) {
  std::atomic<bool> got_null{false};
  std::promise<testsupport::BlockedThreadProbe> probe;
  std::thread acceptor([&] {
    probe.set_value(testsupport::BlockedThreadProbe::OfThisThread());
    // Null is how Accept reports that the listener was closed.
    got_null = listener_.Accept() == nullptr;
  });
  EXPECT_TRUE(probe.get_future().get().WaitUntilBlocked());
  listener_.Close();
  acceptor.join();
  EXPECT_TRUE(got_null.load());
  EXPECT_EQ(listener_.Accept(), nullptr);

  // Nobody listens on the old port any more.
  EXPECT_FALSE(client_.Connect("127.0.0.1", listener_.Port()));
  EXPECT_FALSE(client_.IsOpen());
  EXPECT_FALSE(client_.Connect("", 1));
  EXPECT_FALSE(client_.Connect("no.such.host.invalid", 1));
}

}  // namespace
}  // namespace kvq::plat
