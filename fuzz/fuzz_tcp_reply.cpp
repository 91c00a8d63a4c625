// The device link's TCP reply reader: a terminal on loopback sends the
// fuzzer's bytes and hangs up, and one receive of a session reads them: a
// checked or unchecked frame, a split reply (then cut into its items), a bare
// tag, or the reply of a link check.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devicelink/device_session.h"
#include "devicelink/split_reply.h"
#include "fuzz_input.h"
#include "platform/net.h"

using namespace kvq;

namespace {

// Accepts connection after connection; each gets the current reply, then
// the terminal hangs up.
class ReplyingTerminal {
 public:
  ReplyingTerminal() {
    if (!listener_.Listen("127.0.0.1", 0)) std::abort();
    thread_ = std::thread([this] { Serve(); });
  }
  std::uint16_t port() const { return listener_.Port(); }
  void SetReply(std::string_view reply) {
    std::lock_guard<std::mutex> lock(mu_);
    reply_.assign(reply);
  }
  std::uint64_t served() {
    std::lock_guard<std::mutex> lock(mu_);
    return served_;
  }
  // Waits until more than `before` connections were answered.
  void WaitServed(std::uint64_t before) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return served_ > before; });
  }

 private:
  void Serve() {
    for (;;) {
      std::unique_ptr<plat::TcpStream> c = listener_.Accept();
      if (!c) return;
      std::string reply;
      {
        std::lock_guard<std::mutex> lock(mu_);
        reply = reply_;
      }
      if (!reply.empty()) c->SendAll(reply.data(), reply.size());
      c->Close();
      std::lock_guard<std::mutex> lock(mu_);
      ++served_;
      cv_.notify_all();
    }
  }

  plat::TcpListener listener_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string reply_;
  std::uint64_t served_ = 0;
  std::thread thread_;  // runs for the process's life
};

struct Setup {
  ReplyingTerminal terminal;
  DeviceSession session;
  Setup() {
    const char* dir = std::getenv("TMPDIR");
    const std::string config = std::string(dir && *dir ? dir : "/tmp") + "/kvq-fuzz-tcp-" +
                               std::to_string(::getpid()) + ".ini";
    // The blank before "]" keeps the bracket apart from the name's last
    // byte, which the GBK-aware reader would otherwise pair with it where
    // the name is a UTF-8 literal (clang builds have no GBK literals).
    const std::string text = std::string("[") + "网络版" + " ]\r\nip=127.0.0.1\r\nport=" +
                             std::to_string(terminal.port()) + "\r\n";
    std::FILE* f = std::fopen(config.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
    // The link check must reach this terminal, never the default address.
    const TerminalAddress a = ReadTerminalAddress(config);
    if (a.ip != "127.0.0.1" || a.port != terminal.port()) std::abort();
    session.set_mode(kModeTcp);
    session.set_config_path(config);
    session.log().Open("/dev/null");
    // Replies declared larger are refused (-10) without taking the memory,
    // which keeps the runs fast; the reading code is the same below it.
    session.set_reply_memory_limit(64u << 20);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup();  // lives for the process (its thread serves on)
  DeviceSession& s = setup->session;
  fuzz::FuzzInput in(data, size);
  const std::uint8_t op = in.Byte() % 5;
  const std::uint8_t expected = in.Byte() % 2 ? tag::kSign : tag::kInfo;
  setup->terminal.SetReply(in.Rest());

  if (op == 4) {
    (void)s.CheckLink();
  } else {
    const std::uint64_t before = setup->terminal.served();
    if (!s.tcp().Connect("127.0.0.1", setup->terminal.port())) std::abort();
    setup->terminal.WaitServed(before);
    int rc = 0;
    switch (op) {
      case 0: rc = s.ReceiveFrame(expected, true, false); break;
      case 1: rc = s.ReceiveFrame(expected, false, false); break;
      case 2: rc = s.ReceiveSplitReply(expected, false); break;
      default: rc = s.ReceiveTag(); break;
    }
    if (rc == 0 && op <= 2) {
      // A reply that was taken is whole, and ends in two zero bytes.
      if (s.reply_size() < kHeaderSize + s.reply_length() + kCrcSize) std::abort();
      if (s.reply()[kHeaderSize + s.reply_length()] != 0 || s.reply()[kHeaderSize + s.reply_length() + 1] != 0)
        std::abort();
      if (op == 2) {
        SplitReplyView v;
        if (ParseSplitReply(s.reply(), s.reply_size(), s.reply_second_length(), &v)) {
          const char* end = reinterpret_cast<const char*>(s.reply() + s.reply_size());
          if (v.json.data() + v.json.size() > end) std::abort();
          if (v.has_attachment && v.attachment.data() + v.attachment.size() > end) std::abort();
        }
      }
    }
  }
  s.tcp().Close();
  s.FreeReply();
  return 0;
}
