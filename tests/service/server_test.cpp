#include "websocket/server.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Records which clients were opened and closed, keeps a connection on
// "hold", answers "exhaust" with 2 MiB of text, echoes anything else.
class TestHandler : public MessageHandler {
 public:
  void OnOpen(const std::shared_ptr<Connection>& connection) override {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(connection);
  }
  void OnClose(const std::shared_ptr<Connection>& connection) override {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_.push_back(connection->Id());
  }
  void OnTextMessage(const std::shared_ptr<Connection>& connection, const std::string& text) override {
    if (text == "hold") {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = connection;
      connection->SendText("held");
    } else if (text == "exhaust") {
      connection->SendText(std::string(2u << 20, 'x'));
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
    server_->Shutdown();
    accept_thread_.join();
    EXPECT_TRUE(server_->WaitForConnections(5000));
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

}  // namespace
}  // namespace kvq::ws
