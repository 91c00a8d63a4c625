// The device library's turn with the terminal, through the dispatcher: what
// a command prepares locally (a document file that gives nothing, a URL whose
// server never answers) holds no other command, and a command behind an
// exchange that does not end is answered busy within the turn's bounded wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devicelink/packet.h"
#include "dispatch_support.h"
#include "platform/net.h"
#include "test_support/blocked_thread.h"
#include "test_support/wait.h"

namespace kvq::dispatchtest {
namespace {

using Clock = std::chrono::steady_clock;

class KvqDllTurnTest : public ::testing::Test {
 protected:
  // Runs `command` from `peer` on a thread of its own, as the server would
  // (so that a command held up where it must not be fails the test by its
  // reply's deadline instead of hanging the test).
  void Send(Peer& peer, const std::string& command) {
    senders_.emplace_back([this, &peer, command] { harness_.Send(peer, command); });
  }
  // The same, returning once that thread sleeps in the command.
  void SendBlocking(Peer& peer, const std::string& command) {
    std::atomic<bool> probed{false};
    testsupport::BlockedThreadProbe probe;
    senders_.emplace_back([&, command] {
      probe = testsupport::BlockedThreadProbe::OfThisThread();
      probed = true;
      harness_.Send(peer, command);
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return probed.load(); }));
    ASSERT_TRUE(probe.WaitUntilBlocked());
  }
  // Joins every sender; the test has ended whatever held them.
  void JoinSenders() {
    for (std::thread& t : senders_) t.join();
    senders_.clear();
  }
  void TearDown() override { JoinSenders(); }

  Harness harness_;
  Peer slow_;
  Peer other_;
  std::vector<std::thread> senders_;
};

// An HTTP server that takes connections and never answers, until it hangs up.
class SilentServer {
 public:
  SilentServer() {
    EXPECT_TRUE(listener_.Listen("127.0.0.1", 0));
    thread_ = std::thread([this] {
      while (auto client = listener_.Accept()) {
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(std::move(client));
      }
    });
  }
  ~SilentServer() {
    HangUp();
    listener_.Close();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.Port()) + path;
  }
  bool WaitForClient() {
    return testsupport::WaitUntil([this] {
      std::lock_guard<std::mutex> lock(mutex_);
      return !clients_.empty();
    });
  }
  void HangUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : clients_) c->Close();
  }

 private:
  plat::TcpListener listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<plat::TcpStream>> clients_;
};

TEST_F(KvqDllTurnTest, ADownloadThatNeverEndsHoldsNoOtherCommand) {
  // Each command's URL argument goes to a server that never answers; the
  // download fails once the server hangs up, with the command's own code.
  const struct {
    const char* command;  // "{url}" stands for the URL, "{url1024}" for one of 1024 characters
    const char* reply;
  } cases[] = {
      {R"({"type":3,"PDFPath":"{url}","XmlPath":"","Location":"1,1,2,2","Retain":"v","Timeout":9})",
       R"({"type":3,"ret":-6})"},
      {R"({"type":13,"PDFPath":"{url}","Timeout":9})", R"({"type":13,"ret":-6})"},
      {R"({"type":1,"TellerName":"Li","TellerNo":"7","TellerPhoto":"{url}"})", R"({"type":1,"ret":-6})"},
      {R"({"type":10,"TellerName":"Li","TellerNo":"7","TellerPhoto":"{url}","Timeout":9})",
       R"({"type":10,"ret":-6})"},
      // An upload's FileName is a URL only at exactly 1024 characters.
      {R"({"type":6,"FileName":"{url1024}"})", R"({"type":6,"ret":-6})"},
      {R"({"type":48,"Img1":"{url}","Img2":"{url}"})", R"({"type":48,"ret":-7})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    SilentServer server;
    std::string command = c.command;
    if (std::size_t at = command.find("{url1024}"); at != std::string::npos) {
      const std::string url = server.Url("/x.jpg?");
      command.replace(at, 9, url + std::string(1024 - url.size(), 'u'));
    }
    for (std::size_t at; (at = command.find("{url}")) != std::string::npos;)
      command.replace(at, 5, server.Url("/x.jpg"));
    SendBlocking(slow_, command);
    ASSERT_TRUE(server.WaitForClient());
    Send(other_, R"({"type":39})");
    EXPECT_EQ(other_.Next(3000), R"({"deviceSerial":"KVQSIM0001","type":39,"ret":0})");
    server.HangUp();
    EXPECT_EQ(slow_.Next(10000), c.reply);
    JoinSenders();
  }
}

TEST_F(KvqDllTurnTest, ADocumentThatGivesNothingHoldsNoOtherCommand) {
  TempDir dir;
  const std::string fifo = dir.File("slow.pdf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The library refuses a document that is no regular file at once; were it
  // to wait for a writer instead, it must do so without holding the others.
  Send(slow_, R"({"type":13,"PDFPath":")" + fifo + R"(","Timeout":30})");

  const struct {
    const char* command;
    const char* reply;
  } others[] = {
      {R"({"type":0})", R"({"version":"1.0.0","type":0,"ret":0})"},
      {R"({"type":39})", R"({"deviceSerial":"KVQSIM0001","type":39,"ret":0})"},
      {R"({"type":19,"Value":3})", R"({"type":19,"ret":0})"},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.command);
    Send(other_, o.command);
    EXPECT_EQ(other_.Next(3000), o.reply);
  }

  // A writer that leaves at once: the document is empty, and no FIFO is one.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  EXPECT_EQ(slow_.Next(10000), R"({"type":13,"ret":-6})");
}

TEST_F(KvqDllTurnTest, BehindAnExchangeThatDoesNotEndOthersAreBusyWithinTheTurnWait) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  TestEnv::Sim().SetHandler(tag::kVolume, [&](const sim::Request& q, sim::Responder& a) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    a.SendTag(q.tag);
  });
  auto let_go = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      release = true;
    }
    cv.notify_all();
  };
  SendBlocking(slow_, R"({"type":19,"Value":3})");

  const auto started = Clock::now();
  Send(other_, R"({"type":0})");
  const std::string busy = other_.Next(6000);
  const auto waited = Clock::now() - started;
  let_go();
  EXPECT_EQ(busy, R"({"version":"","type":0,"ret":-7})");
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  EXPECT_EQ(slow_.Next(10000), R"({"type":19,"ret":0})");
  JoinSenders();
  TestEnv::Sim().ResetHandler(tag::kVolume);
  // The turn is free again.
  harness_.Send(other_, R"({"type":0})");
  EXPECT_EQ(other_.Next(3000), R"({"version":"1.0.0","type":0,"ret":0})");
}

}  // namespace
}  // namespace kvq::dispatchtest
