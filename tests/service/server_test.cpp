#include "websocket/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "failing_allocator.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "ws_test_client.h"

namespace kvq::ws {
namespace {

using testing::TestClient;

// Records which clients were accepted, opened, closed and released, keeps a
// connection on "hold", answers "exhaust" with 2 MiB of text and "flood"
// with 32 MiB, blocks on "slow" until Unblock(), echoes anything else.
// Refuses every client at accept time while refuse_accept is set.
class TestHandler : public MessageHandler {
 public:
  std::atomic<bool> refuse_accept{false};

  bool OnAccept(const Connection& connection) override {
    (void)connection;
    if (refuse_accept.load()) return false;
    ++accepted_;
    return true;
  }
  void OnRelease(const Connection& connection) override {
    (void)connection;
    ++released_;
  }
  std::size_t Accepted() const { return accepted_.load(); }
  std::size_t Released() const { return released_.load(); }
  void Unblock() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      unblocked_ = true;
    }
    unblock_.notify_all();
  }
  bool Blocked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocked_;
  }

  void OnOpen(const std::shared_ptr<Connection>& connection) override {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(connection);
  }
  void OnClose(const std::shared_ptr<Connection>& connection) override {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_.push_back(connection->Id());
  }
  void OnTextMessage(const std::shared_ptr<Connection>& connection, std::string&& text) override {
    if (text == "hold") {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = connection;
      connection->SendText("held");
    } else if (text == "exhaust") {
      connection->SendText(std::string(2u << 20, 'x'));
    } else if (text == "flood") {
      connection->SendText(std::string(32u << 20, 'x'));
    } else if (text == "slow") {
      std::unique_lock<std::mutex> lock(mutex_);
      blocked_ = true;
      unblock_.wait_for(lock, std::chrono::seconds(20), [this] { return unblocked_; });
      blocked_ = false;
    } else {
      connection->SendText(text);
    }
  }
  std::shared_ptr<Connection> Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  std::size_t Opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_.size();
  }
  std::shared_ptr<Connection> LastOpened() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_.empty() ? nullptr : opened_.back().lock();
  }
  std::size_t Closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_.size();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Connection> held_;
  std::vector<std::weak_ptr<Connection>> opened_;
  std::vector<std::uint64_t> closed_;
  std::atomic<std::size_t> accepted_{0};
  std::atomic<std::size_t> released_{0};
  std::condition_variable unblock_;
  bool blocked_ = false;    // guarded by mutex_
  bool unblocked_ = false;  // guarded by mutex_
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = std::make_shared<TestHandler>();
    ServerOptions options = Options();
    options.port = 0;
    server_ = std::make_unique<Server>(options, handler_, [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      log_.emplace_back(line);
    });
    ASSERT_TRUE(server_->Start());
    accept_thread_ = std::thread([this] { server_->AcceptLoop(); });
  }
  virtual ServerOptions Options() { return {}; }
  void TearDown() override {
    handler_->Unblock();
    server_->Shutdown();
    accept_thread_.join();
    EXPECT_TRUE(server_->WaitForConnections(5000));
  }
  // Waits (at most 5 s) for `done`.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      plat::SleepMs(10);
    }
    return done();
  }
  bool WaitForLog(const std::string& line, int count = 1) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> lock(log_mutex_);
        if (std::count(log_.begin(), log_.end(), line) >= count) return true;
      }
      plat::SleepMs(10);
    }
    return false;
  }
  std::uint16_t Port() const { return server_->Port(); }

  std::shared_ptr<TestHandler> handler_;
  std::unique_ptr<Server> server_;
  std::thread accept_thread_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// Only a client that passed every check is handed to the handler: a refused
// origin, a bad request or a silent socket never is, so none of them can
// take the results meant for a client that is.
TEST_F(ServerTest, OnlyCompletedHandshakesAreOpened) {
  TestClient good;
  ASSERT_NE(good.Connect(Port()).find("101"), std::string::npos);
  ASSERT_TRUE(good.SendText("one"));
  EXPECT_EQ(good.ReadText(), "one");
  ASSERT_EQ(handler_->Opened(), 1u);

  TestClient refused;
  EXPECT_NE(refused.Connect(Port(), "Origin: https://evil.example\r\n").find("403"), std::string::npos);
  plat::TcpStream silent;
  ASSERT_TRUE(silent.Connect("127.0.0.1", Port()));
  ASSERT_TRUE(WaitForLog("拒绝来源: https://evil.example"));
  TestClient later;
  ASSERT_NE(later.Connect(Port()).find("101"), std::string::npos);
  ASSERT_TRUE(later.SendText("two"));
  EXPECT_EQ(later.ReadText(), "two");
  EXPECT_EQ(handler_->Opened(), 2u);
  EXPECT_EQ(handler_->LastOpened()->Id(), 4u);  // accepted fourth, after the silent one

  good.Close();
  ASSERT_TRUE(WaitForLog("断开连接", 2));  // the refused one and this one
  for (int i = 0; i < 500 && handler_->Closed() < 1; ++i) plat::SleepMs(10);
  EXPECT_EQ(handler_->Closed(), 1u);
}

TEST_F(ServerTest, FramesFromSeveralThreadsNeverInterleave) {
  TestClient client;
  ASSERT_NE(client.Connect(Port()).find("101"), std::string::npos);
  ASSERT_TRUE(client.SendText("hold"));
  ASSERT_EQ(client.ReadText(), "held");
  std::shared_ptr<Connection> connection = handler_->Held();
  ASSERT_TRUE(connection);

  constexpr int kThreads = 4;
  constexpr int kFramesEach = 40;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([connection, t] {
      for (int i = 0; i < kFramesEach; ++i) {
        const std::size_t size = (i % 3 == 0) ? 70000 : (i % 3 == 1) ? 300 : 20;
        connection->SendText(std::string(size, static_cast<char>('A' + t)));
      }
    });
  }
  int frames = 0;
  for (; frames < kThreads * kFramesEach; ++frames) {
    auto frame = client.ReadFrame();
    ASSERT_TRUE(frame);
    const std::string& p = frame->second;
    ASSERT_FALSE(p.empty());
    ASSERT_EQ(p.find_first_not_of(p[0]), std::string::npos) << "frame " << frames << " mixed";
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(frames, kThreads * kFramesEach);
}

TEST_F(ServerTest, ShutdownEndsConnectedClients) {
  TestClient a, b;
  ASSERT_NE(a.Connect(Port()).find("101"), std::string::npos);
  ASSERT_NE(b.Connect(Port()).find("101"), std::string::npos);
  server_->Shutdown();
  EXPECT_TRUE(server_->WaitForConnections(5000));
  EXPECT_TRUE(a.SeesEnd());
  EXPECT_TRUE(b.SeesEnd());
  EXPECT_EQ(server_->ConnectionCount(), 0u);
}

TEST_F(ServerTest, ClientThreadThatCannotStartIsReportedAndClosed) {
  std::mutex boxes_mutex;
  std::vector<std::string> boxes;
  plat::SetMessageBoxObserver([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(boxes_mutex);
    boxes.push_back(text);
  });
  plat::SetThreadStartFailureForTesting(true);
  TestClient refused;
  EXPECT_EQ(refused.Connect(Port()), "");
  plat::SetThreadStartFailureForTesting(false);
  plat::SetMessageBoxObserver(nullptr);
  {
    std::lock_guard<std::mutex> lock(boxes_mutex);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "创建线程失败!");
  }
  EXPECT_EQ(handler_->Opened(), 0u);

  TestClient served;
  ASSERT_NE(served.Connect(Port()).find("101"), std::string::npos);
  ASSERT_TRUE(served.SendText("still serving"));
  EXPECT_EQ(served.ReadText(), "still serving");
}

TEST_F(ServerTest, OversizedMessageEndsOnlyThatClient) {
  TestClient big, other;
  ASSERT_NE(big.Connect(Port()).find("101"), std::string::npos);
  ASSERT_NE(other.Connect(Port()).find("101"), std::string::npos);
  ASSERT_TRUE(big.SendRaw(testing::ClientHeader(0x81, kDefaultMaxMessageBytes + 1)));
  auto close = big.ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->first, kOpClose);
  EXPECT_EQ(close->second, std::string("\x03\xf1", 2));  // 1009: message too big
  EXPECT_TRUE(big.SeesEnd());
  EXPECT_TRUE(WaitForLog("消息超过长度上限"));
  ASSERT_TRUE(other.SendText("fine"));
  EXPECT_EQ(other.ReadText(), "fine");
}

// Memory that runs out ends only the client it was taken for, with a log
// line: 1009 while its message is read, 1011 while it is handled. The
// service and its other clients carry on.
TEST_F(ServerTest, AllocationFailureEndsOnlyThatClient) {
  struct Row {
    const char* name;
    std::string sent;
    std::string status;
    const char* log_line;
  };
  const Row rows[] = {
      // A frame of 4 MiB whose payload memory cannot be had.
      {"reading", testing::ClientHeader(0x81, 4u << 20), std::string("\x03\xf1", 2),
       "内存不足, 消息无法接收"},
      {"handling", testing::ClientFrame(kOpText, "exhaust"), std::string("\x03\xf3", 2),
       "内存不足, 断开此连接"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestClient starved, other;
    ASSERT_NE(starved.Connect(Port()).find("101"), std::string::npos);
    ASSERT_NE(other.Connect(Port()).find("101"), std::string::npos);
    {
      const testing::FailLargeAllocations no_large_blocks(1u << 20);
      ASSERT_TRUE(starved.SendRaw(row.sent));
      auto close = starved.ReadFrame();
      ASSERT_TRUE(close);
      EXPECT_EQ(close->first, kOpClose);
      EXPECT_EQ(close->second, row.status);
    }
    EXPECT_TRUE(starved.SeesEnd());
    EXPECT_TRUE(WaitForLog(row.log_line));
    ASSERT_TRUE(other.SendText("fine"));
    EXPECT_EQ(other.ReadText(), "fine");
  }
}

// Each client the handler took at accept time is released once, when its
// thread is done, also one that never finished its handshake; one refused
// there is closed before a byte of it is read.
TEST_F(ServerTest, AcceptHookDecidesBeforeTheHandshake) {
  handler_->refuse_accept = true;
  TestClient refused;
  EXPECT_EQ(refused.Connect(Port()), "");
  handler_->refuse_accept = false;
  EXPECT_EQ(handler_->Accepted(), 0u);
  EXPECT_TRUE(WaitFor([&] { return server_->ConnectionCount() == 0; }));
  {
    TestClient served;
    ASSERT_NE(served.Connect(Port()).find("101"), std::string::npos);
    plat::TcpStream half_open;
    ASSERT_TRUE(half_open.Connect("127.0.0.1", Port()));
    ASSERT_TRUE(WaitFor([&] { return handler_->Accepted() == 2; }));
    EXPECT_EQ(handler_->Released(), 0u);
  }
  ASSERT_TRUE(WaitFor([&] { return handler_->Released() == 2 && server_->ConnectionCount() == 0; }));
  EXPECT_EQ(handler_->Opened(), 1u);
}

// A client that leaves while its command runs holds its slot only until the
// command returns.
TEST_F(ServerTest, ClientThatLeftDuringItsCommandFreesItsSlotAfterIt) {
  {
    TestClient leaver;
    ASSERT_NE(leaver.Connect(Port()).find("101"), std::string::npos);
    ASSERT_TRUE(leaver.SendText("slow"));
    ASSERT_TRUE(WaitFor([&] { return handler_->Blocked(); }));
  }
  EXPECT_EQ(server_->ConnectionCount(), 1u);
  handler_->Unblock();
  ASSERT_TRUE(WaitFor([&] { return server_->ConnectionCount() == 0; }));
  EXPECT_EQ(handler_->Released(), 1u);
}

// Small deadlines and a 4 MiB budget, so that the bounds show quickly.
class BoundedServerTest : public ServerTest {
 protected:
  ServerOptions Options() override {
    ServerOptions options;
    options.frame_timeout_ms = 400;
    options.partial_budget_bytes = 4u << 20;
    options.send_timeout_ms = 300;
    return options;
  }
};

// A message must arrive whole within the frame time-out of its first byte:
// a byte now and then, each well within it, does not keep it alive.
TEST_F(BoundedServerTest, DripFedMessageEndsAtItsDeadline) {
  TestClient dripper;
  ASSERT_NE(dripper.Connect(Port()).find("101"), std::string::npos);
  const std::string frame = testing::ClientFrame(kOpText, std::string(1000, 'x'));
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t sent = 0; sent < frame.size() && !dripper.stream().PeerHasLeft(); ++sent) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) break;
    if (!dripper.SendRaw(frame.substr(sent, 1))) break;
    plat::SleepMs(50);  // the drip itself, not a wait for the server
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  auto close = dripper.ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->first, kOpClose);
  EXPECT_EQ(close->second, std::string("\x03\xe9", 2));  // 1001: going away
  EXPECT_LT(elapsed, std::chrono::seconds(3));
  EXPECT_TRUE(WaitForLog("连接超时"));
}

// Memory for messages still arriving is shared by all clients: one whose
// message finds no room is ended (1009) before its payload is allocated,
// the client holding the memory completes its message, and the memory
// comes back for the next.
TEST_F(BoundedServerTest, BudgetForArrivingMessagesIsShared) {
  TestClient holder, late, next;
  ASSERT_NE(holder.Connect(Port()).find("101"), std::string::npos);
  ASSERT_NE(late.Connect(Port()).find("101"), std::string::npos);
  const std::string text((3u << 20) + (512u << 10), 'a');
  const std::string frame = testing::ClientFrame(kOpText, text);
  ASSERT_TRUE(holder.SendRaw(frame.substr(0, frame.size() - 1)));
  // Held: exactly the frame's length once most of it has arrived.
  ASSERT_TRUE(WaitFor([&] { return server_->PartialBytes() == text.size(); }));

  ASSERT_TRUE(late.SendRaw(testing::ClientHeader(0x81, 2u << 20)));
  auto close = late.ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->first, kOpClose);
  EXPECT_EQ(close->second, std::string("\x03\xf1", 2));  // 1009
  EXPECT_TRUE(late.SeesEnd());
  EXPECT_TRUE(WaitForLog("接收中的消息已占满内存上限, 断开此连接"));
  EXPECT_EQ(server_->PartialBytes(), text.size());

  ASSERT_TRUE(holder.SendRaw(frame.substr(frame.size() - 1)));
  EXPECT_EQ(holder.ReadText(), text);
  EXPECT_EQ(server_->PartialBytes(), 0u);
  ASSERT_NE(next.Connect(Port()).find("101"), std::string::npos);
  ASSERT_TRUE(next.SendRaw(frame));
  EXPECT_EQ(next.ReadText(), text);
}

// A client that does not read is ended at the send time-out: the thread
// that was sending to it is free again, and other clients are unaffected.
TEST_F(BoundedServerTest, ClientThatDoesNotReadIsEndedAtTheSendTimeout) {
  TestClient reader, sleeper;
  ASSERT_NE(reader.Connect(Port()).find("101"), std::string::npos);
  ASSERT_NE(sleeper.Connect(Port()).find("101"), std::string::npos);
  ASSERT_TRUE(sleeper.SendText("flood"));  // 32 MiB, more than socket buffers hold
  ASSERT_TRUE(WaitForLog("发送超时, 客户端不再接收"));
  ASSERT_TRUE(WaitFor([&] { return handler_->Closed() == 1 && server_->ConnectionCount() == 1; }));
  ASSERT_TRUE(reader.SendText("still here"));
  EXPECT_EQ(reader.ReadText(), "still here");
}

}  // namespace
}  // namespace kvq::ws
