// A 64 MiB result message through the bridge service to a WebSocket client
// on loopback, against a plain TCP transfer of the same bytes in the same
// run, and the service's peak memory while it sends the message.
//
// The service runs in a child process: the WebSocket server and the command
// dispatcher, with a device library whose export 91 (command 37) hands a text
// of the asked size (made when the child starts) to the result callback on a
// thread of its own, as a library finishing an operation does. The child
// measures its own memory around each send (peak reset before, peak after),
// so the growth is what the service needs on top of the library's text.
//
//   kvq_service_transfer_bench [MiB] [rounds]
// runs paired rounds (the service and the plain transfer back to back, the
// order alternating, so both see the same load on a shared machine) and
// prints the median throughput ratio (service / plain TCP, target >= 0.6)
// and the peak memory growth against the message size (target <= 0.5: the
// service sends the library's text from where it is); exits 1 when a target
// is missed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "dispatcher/dispatcher.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "websocket/handshake.h"
#include "websocket/server.h"

namespace fs = std::filesystem;
using kvq::bench::Clock;

namespace {

using kvq::bench::Slurp;
using kvq::bench::WaitForFile;
using kvq::bench::Seconds;
using kvq::bench::MaskedText;

constexpr std::size_t kMiB = 1024 * 1024;

// ---- memory figures of this process (kB)

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// ---- the child: server, dispatcher, and the library's large result

std::string g_report;
std::string g_text;  // what the library hands over, made before any round

std::string MakeText(std::size_t n) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve(n);
  text.assign(kAlphabet, 64);
  while (text.size() < n) text.append(text, 0, std::min(text.size(), n - text.size()));
  return text;
}

int LargeResult(int mib, kvq::devicelib::CallbackB cb) {
  if (mib <= 0 || static_cast<std::size_t>(mib) * kMiB != g_text.size()) return -1;
  const bool started = kvq::plat::StartThread([cb] {
    ResetPeak();
    const long before = StatusKb("VmRSS");
    cb(0, g_text.c_str());
    const long peak = StatusKb("VmHWM");
    std::ofstream(g_report + ".part") << before << " " << peak << "\n";
    fs::rename(g_report + ".part", g_report);
  });
  return started ? 0 : -1;
}

int Serve(const std::string& report, int mib) {
  g_report = report;
  g_text = MakeText(static_cast<std::size_t>(mib) * kMiB);
  kvq::service::dispatch::DispatcherOptions o;
  o.results = std::make_shared<kvq::service::dispatch::ResultTarget>();
  o.library = kvq::devicelib::BindKvqDll();
  o.library.GetIndexedFrame = &LargeResult;
  o.library_log = false;
  auto dispatcher = std::make_shared<kvq::service::dispatch::Dispatcher>(o);
  kvq::ws::ServerOptions so;
  so.port = 0;
  kvq::ws::Server server(so, dispatcher, [](std::string_view) {});
  if (!server.Start()) return 1;
  // Written whole before it appears: the parent reads it as soon as it exists.
  std::ofstream(report + ".port.part") << server.Port() << "\n";
  fs::rename(report + ".port.part", report + ".port");
  server.AcceptLoop();
  return 0;
}

// ---- the parent: a WebSocket client and the plain TCP baseline

// Reads one server frame whole into `frame` (header included).
bool ReadFrame(kvq::plat::TcpStream& s, std::string& frame) {
  std::uint8_t h[10];
  if (!s.ReadExact(h, 2)) return false;
  std::size_t header = 2;
  std::uint64_t n = h[1] & 0x7F;
  if (n >= 126) {
    const std::size_t len = n == 126 ? 2 : 8;
    if (!s.ReadExact(h + 2, len)) return false;
    header += len;
    n = 0;
    for (std::size_t i = 0; i < len; ++i) n = (n << 8) | h[2 + i];
  }
  frame.resize(header + n);
  std::copy(h, h + header, frame.begin());
  return s.ReadExact(frame.data() + header, n);
}

// Plain TCP on loopback, the same round trip as the service's: one byte
// asks, the other side sends the bytes back on a connection kept open
// between rounds (as the WebSocket connection is).
class PlainTcp {
 public:
  explicit PlainTcp(const std::string& bytes) : bytes_(bytes), into_(bytes.size(), '\0') {
    listener_.Listen("127.0.0.1", 0);
    sender_ = std::thread([this] {
      std::unique_ptr<kvq::plat::TcpStream> s = listener_.Accept();
      char ask;
      while (s && s->ReadExact(&ask, 1) && ask == 'g') {
        if (!s->SendAll(bytes_.data(), bytes_.size())) break;
      }
    });
    client_.Connect("127.0.0.1", listener_.Port());
  }
  ~PlainTcp() {
    client_.SendAll("q", 1);
    client_.Close();
    listener_.Close();
    sender_.join();
  }
  double Round() {
    const auto t0 = Clock::now();
    const bool ok = client_.SendAll("g", 1) && client_.ReadExact(into_.data(), into_.size());
    return ok ? Seconds(t0, Clock::now()) : -1;
  }

 private:
  const std::string& bytes_;
  std::string into_;
  kvq::plat::TcpListener listener_;
  kvq::plat::TcpStream client_;
  std::thread sender_;
};

int Measure(int mib, int rounds) {
  const fs::path dir = fs::temp_directory_path() /
                       ("kvq-transfer-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const fs::path report = dir / "report";
  const std::string self = kvq::plat::ExecutableDir() + "kvq_service_transfer_bench";
  std::unique_ptr<kvq::plat::ChildProcess> child =
      kvq::plat::ChildProcess::Start({self, "--serve", report.string(), std::to_string(mib)}, {});
  if (!child || !WaitForFile(report.string() + ".port", 10000)) {
    std::fprintf(stderr, "the service child did not start\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(Slurp(report.string() + ".port")));

  kvq::plat::TcpStream ws;
  if (!ws.Connect("127.0.0.1", port) || !kvq::bench::UpgradeToWebSocket(ws)) {
    std::fprintf(stderr, "no WebSocket connection to the service child\n");
    return 2;
  }

  const std::string command = MaskedText("{\"type\":37,\"Index\":" + std::to_string(mib) + "}");
  std::string frame;
  frame.reserve(static_cast<std::size_t>(mib) * kMiB + 256);
  auto service_round = [&]() -> double {
    fs::remove(report);
    const auto t0 = Clock::now();
    if (!ws.SendAll(command.data(), command.size()) || !ReadFrame(ws, frame)) return -1;
    const double seconds = Seconds(t0, Clock::now());
    if (frame.find("\"type\":37,\"ret\":0,\"Message\":\"") == std::string::npos) {
      std::fprintf(stderr, "unexpected message: %.80s\n", frame.c_str());
      return -1;
    }
    return WaitForFile(report, 10000) ? seconds : -1;
  };
  // A first round outside the figures: it makes the bytes the plain transfer
  // sends, and faults in both sides' buffers.
  if (service_round() < 0) {
    std::fprintf(stderr, "the result message did not arrive\n");
    return 2;
  }
  PlainTcp plain(frame);
  plain.Round();
  const double message_mib = static_cast<double>(frame.size()) / kMiB;
  std::vector<double> services, tcps, ratios;
  double worst_memory_ratio = 0;
  for (int r = 0; r < rounds; ++r) {
    double service, tcp;
    if (r % 2 == 0) {
      service = service_round();
      tcp = plain.Round();
    } else {
      tcp = plain.Round();
      service = service_round();
    }
    if (service <= 0 || tcp <= 0) {
      std::fprintf(stderr, "round %d failed\n", r + 1);
      return 2;
    }
    long before = 0, peak = 0;
    std::istringstream(Slurp(report)) >> before >> peak;
    const double growth_mib = (peak - before) / 1024.0;
    worst_memory_ratio = std::max(worst_memory_ratio, growth_mib / message_mib);
    std::printf("round %d: service %.1f ms, plain TCP %.1f ms, message %.1f MiB, "
                "service memory %.1f MiB before, peak +%.1f MiB\n",
                r + 1, service * 1e3, tcp * 1e3, message_mib, before / 1024.0, growth_mib);
    services.push_back(service);
    tcps.push_back(tcp);
    ratios.push_back(tcp / service);
  }
  child->Kill();
  fs::remove_all(dir);

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double service = median(services), tcp = median(tcps), ratio = median(ratios);
  std::printf("median of %d paired rounds: service %.1f ms (%.0f MiB/s), plain TCP %.1f ms (%.0f MiB/s)\n",
              rounds, service * 1e3, message_mib / service, tcp * 1e3, message_mib / tcp);
  std::printf("throughput ratio service / plain TCP: %.2f (median of paired rounds; target >= 0.6)\n", ratio);
  std::printf("peak memory growth / message size: %.2f (target <= 0.5)\n", worst_memory_ratio);
  return ratio >= 0.6 && worst_memory_ratio <= 0.5 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--serve") return Serve(argv[2], std::atoi(argv[3]));
  const int mib = argc > 1 ? std::atoi(argv[1]) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
  return Measure(mib > 0 ? mib : 64, rounds > 0 ? rounds : 11);
}
