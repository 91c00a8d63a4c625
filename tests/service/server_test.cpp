#include "websocket/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "platform/ui.h"
#include "ws_test_client.h"

namespace kvq::ws {
namespace {

using testing::TestClient;

// Answers "claim" by making the sender the result target, "hold" by keeping
// the connection for the test, anything else by echoing it.
class TestHandler : public MessageHandler {
 public:
  explicit TestHandler(std::shared_ptr<ResultTarget> results) : results_(std::move(results)) {}
  void OnTextMessage(const std::shared_ptr<Connection>& connection, const std::string& text) override {
    if (text == "claim") {
      results_->Set(connection);
      connection->SendText("claimed");
    } else if (text == "hold") {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = connection;
      connection->SendText("held");
    } else {
      connection->SendText(text);
    }
  }
  std::shared_ptr<Connection> Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  std::shared_ptr<ResultTarget> results_;
  std::mutex mutex_;
  std::shared_ptr<Connection> held_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    results_ = std::make_shared<ResultTarget>();
    handler_ = std::make_shared<TestHandler>(results_);
    ServerOptions options;
    options.port = 0;
    server_ = std::make_unique<Server>(options, handler_, results_, [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      log_.emplace_back(line);
    });
    ASSERT_TRUE(server_->Start());
    accept_thread_ = std::thread([this] { server_->AcceptLoop(); });
  }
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

  std::shared_ptr<ResultTarget> results_;
  std::shared_ptr<TestHandler> handler_;
  std::unique_ptr<Server> server_;
  std::thread accept_thread_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

TEST_F(ServerTest, ResultTargetFollowsLastAcceptedOrLastClaimingClient) {
  TestClient a, b;
  ASSERT_NE(a.Connect(Port()).find("101"), std::string::npos);
  ASSERT_TRUE(results_->SendText("to a"));
  EXPECT_EQ(a.ReadText(), "to a");

  ASSERT_NE(b.Connect(Port()).find("101"), std::string::npos);
  ASSERT_TRUE(results_->SendText("to b"));
  EXPECT_EQ(b.ReadText(), "to b");

  // Both keep their own immediate answers.
  ASSERT_TRUE(a.SendText("one"));
  ASSERT_TRUE(b.SendText("two"));
  EXPECT_EQ(a.ReadText(), "one");
  EXPECT_EQ(b.ReadText(), "two");

  ASSERT_TRUE(a.SendText("claim"));
  EXPECT_EQ(a.ReadText(), "claimed");
  ASSERT_TRUE(results_->SendText("result"));
  EXPECT_EQ(a.ReadText(), "result");

  // A target that went away: the send fails quietly.
  a.Close();
  ASSERT_TRUE(WaitForLog("断开连接"));
  EXPECT_FALSE(results_->SendText("lost"));
  EXPECT_TRUE(WaitForLog("one"));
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
  EXPECT_FALSE(results_->SendText("nobody"));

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

}  // namespace
}  // namespace kvq::ws
