// The clients of the service's load test: many WebSocket connections at
// once, each sending synchronous commands one after the other and checking
// that every reply is exactly its own command's.
//
//   kvq_ws_load_client PORT CLIENTS COMMANDS FILE_DIR
//
// Client i cycles through the terminal's version (command 0), its serial
// number (command 39) and the Base64 of FILE_DIR/client-i.bin (command 15),
// a file only that client has, so a reply that went to the wrong client
// shows. All clients start together once every one is connected. A client
// waits at most 30 s for a reply; then that command counts as lost and the
// client stops (its remaining commands are never sent). Prints "sent N good N wrong N lost N seconds S" and the
// first wrong replies; exits 0 when every command got exactly its reply.
//
// Written in C++ so that the clients take little of the machine's time:
// the figure is the service's and the terminal's, not the load generator's.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_frames.h"
#include "ws_test_client.h"
#include "common/base64.h"
#include "platform/net.h"
#include "websocket/frame.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReplyLimit = std::chrono::seconds(30);

struct Command {
  std::string frame;     // masked, ready to send
  std::string expected;  // the exact reply text
};

struct Tally {
  std::atomic<long> sent{0};
  std::atomic<long> good{0};
  std::atomic<long> wrong{0};
  std::atomic<long> lost{0};
  std::mutex mu;
  std::vector<std::string> first_wrong;
};

// Frames from the server, read in large pieces: one receive usually holds a
// whole reply.
class FrameReader {
 public:
  explicit FrameReader(kvq::plat::TcpStream& s) : s_(s) {}

  // The next frame's payload; false once the connection ended.
  bool Next(std::string& payload) {
    for (;;) {
      const std::size_t have = end_ - begin_;
      if (have >= 2) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(buf_.data() + begin_);
        const std::size_t head = kvq::ws::HeaderSizeFor(b[0], b[1]);
        if (have >= head) {
          const kvq::ws::FrameHeader h = kvq::ws::DecodeHeader(b);
          if (have - head >= h.length) {
            payload.assign(buf_.data() + begin_ + head, h.length);
            begin_ += head + h.length;
            return true;
          }
          if (buf_.size() < head + h.length) buf_.resize(head + h.length);
        }
      }
      if (begin_ > 0) {
        buf_.erase(0, begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      if (buf_.size() - end_ < 4096) buf_.resize(end_ + 65536);
      const std::size_t got = s_.ReadSome(buf_.data() + end_, buf_.size() - end_);
      if (got == 0) return false;
      end_ += got;
    }
  }

 private:
  kvq::plat::TcpStream& s_;
  std::string buf_ = std::string(65536, '\0');
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

class StartLine {
 public:
  explicit StartLine(int count) : waiting_(count) {}
  // Counts this client in and waits until every client is.
  void Arrive() {
    std::unique_lock lock(mu_);
    if (--waiting_ == 0) cv_.notify_all();
    cv_.wait(lock, [this] { return waiting_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Command> PlanOf(const std::string& file) {
  using kvq::ws::testing::ClientFrame;
  const std::string data = Slurp(file);
  return {
      {ClientFrame(kvq::ws::kOpText, "{\"type\":0}"), "{\"version\":\"1.0.0\",\"type\":0,\"ret\":0}"},
      {ClientFrame(kvq::ws::kOpText, "{\"type\":39}"),
       "{\"deviceSerial\":\"KVQSIM0001\",\"type\":39,\"ret\":0}"},
      {ClientFrame(kvq::ws::kOpText, "{\"type\":15,\"FileFullName\":\"" + file + "\"}"),
       "{\"base64\":\"" + kvq::util::Base64Encode(data) + "\",\"type\":15,\"ret\":0}"},
  };
}

struct Client {
  kvq::ws::testing::TestClient ws;
  kvq::plat::TcpStream& stream = ws.stream();
  std::atomic<bool> waiting{false};
  std::atomic<Clock::rep> since{0};
  std::atomic<bool> done{false};
};

void Run(Client& c, int index, int commands, const std::vector<Command>& plan, StartLine& start,
         Tally& tally) {
  FrameReader reader(c.stream);
  std::string reply;
  start.Arrive();
  for (int k = 0; k < commands; ++k) {
    const Command& command = plan[static_cast<std::size_t>(index + k) % plan.size()];
    c.since = Clock::now().time_since_epoch().count();
    c.waiting = true;
    const bool sent = c.stream.SendAll(command.frame.data(), command.frame.size());
    if (sent) ++tally.sent;
    if (!sent) break;
    if (!reader.Next(reply)) {
      ++tally.lost;
      break;
    }
    c.waiting = false;
    if (reply == command.expected) {
      ++tally.good;
    } else {
      ++tally.wrong;
      std::lock_guard lock(tally.mu);
      if (tally.first_wrong.size() < 10) {
        tally.first_wrong.push_back("client " + std::to_string(index) + " command " + std::to_string(k) +
                                    ": got " + reply.substr(0, 120));
      }
    }
  }
  c.waiting = false;
  c.done = true;
  c.stream.Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kvq_ws_load_client PORT CLIENTS COMMANDS FILE_DIR\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const int clients = std::atoi(argv[2]);
  const int commands = std::atoi(argv[3]);
  const std::string dir = argv[4];
  if (clients <= 0 || commands < 0) return 2;

  std::vector<std::unique_ptr<Client>> all;
  std::vector<std::vector<Command>> plans;
  for (int i = 0; i < clients; ++i) {
    all.push_back(std::make_unique<Client>());
    plans.push_back(PlanOf(dir + "/client-" + std::to_string(i) + ".bin"));
    if (all.back()->ws.Connect(port).rfind("HTTP/1.1 101", 0) != 0) {
      std::fprintf(stderr, "client %d: no WebSocket connection\n", i);
      return 2;
    }
  }

  Tally tally;
  StartLine start(clients + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back(Run, std::ref(*all[static_cast<std::size_t>(i)]), i, commands,
                         std::cref(plans[static_cast<std::size_t>(i)]), std::ref(start), std::ref(tally));
  }
  start.Arrive();
  const auto t0 = Clock::now();
  // A reply that does not come within the limit ends that client: closing its
  // connection wakes its read.
  for (;;) {
    bool all_done = true;
    const auto now = Clock::now().time_since_epoch().count();
    for (auto& c : all) {
      if (c->done) continue;
      all_done = false;
      if (c->waiting && Clock::duration(now - c->since.load()) > kReplyLimit) c->stream.Close();
    }
    if (all_done) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  for (auto& t : threads) t.join();

  std::printf("sent %ld good %ld wrong %ld lost %ld seconds %.3f\n", tally.sent.load(), tally.good.load(),
              tally.wrong.load(), tally.lost.load(), seconds);
  for (const std::string& w : tally.first_wrong) std::printf("  %s\n", w.c_str());
  const long total = static_cast<long>(clients) * commands;
  return tally.good == total ? 0 : 1;
}
