// A large WebSocket message into the bridge service and one out of it,
// against a Boost.Beast echo server measured in the same run.
//
//   kvq_service_message_bench [MiB] [rounds]
// (default 64 MiB, 7 rounds). The service runs in a child process as the
// program does: the WebSocket server, the dispatcher with its log and the
// device library. The anchor (kvq_beast_echo_server, beside this program)
// runs in another. Each round, in an order that alternates:
//   - in, command 16: a text message of MiB MiB ({"type":16,"Base64":...,
//     "Filename":...}; the library decodes it into a file) until its answer
//     is in;
//   - in, an unknown type: the same size with a type no command has, until
//     its answer is in;
//   - out, command 15: a short request for the Base64 of a file of 3/4 MiB
//     MiB until the last byte of the answer (a message of MiB MiB) is in;
//   - Beast: the command 16 message until the first byte of its echo (the
//     server holds the whole message, unmasked and checked: the anchor of
//     "in"), then from there to the echo's last byte (the server sending a
//     message of that size from memory: the anchor of "out").
// The files lie under /dev/shm where there is one, so the file system's
// flush does not enter the figures. Prints every round, then the medians in
// ms per MiB and the median of the per-round ratios with their spread;
// exits 1 when a ratio misses its target (in <= 1.5, out <= 1.2).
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
#include "common/base64.h"
#include "dispatcher/dispatcher.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/process.h"
#include "service/service_log.h"
#include "websocket/server.h"

namespace fs = std::filesystem;
using kvq::bench::Clock;

namespace {

using kvq::bench::Slurp;
using kvq::bench::WaitForFile;
using kvq::bench::Seconds;
using kvq::bench::Median;
using kvq::bench::MaskedText;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr double kInTarget = 1.5;
constexpr double kOutTarget = 1.2;

// ---- the service's child

int Serve(const fs::path& dir) {
  auto log = std::make_shared<kvq::service::ServiceLog>();
  if (!log->Open((dir / "service.log").string())) return 1;
  kvq::service::dispatch::DispatcherOptions o;
  o.library = kvq::devicelib::BindKvqDll();
  o.log = log;
  auto dispatcher = std::make_shared<kvq::service::dispatch::Dispatcher>(o);
  kvq::ws::ServerOptions so;
  so.port = 0;
  so.max_message_bytes = 256 * kMiB;
  so.partial_budget_bytes = 512 * kMiB;
  kvq::ws::Server server(so, dispatcher, [log](std::string_view line) { log->LogLine(line); });
  if (!server.Start()) return 1;
  const fs::path port = dir / "service.port";
  std::ofstream(port.string() + ".part") << server.Port() << "\n";
  fs::rename(port.string() + ".part", port);
  server.AcceptLoop();
  return 0;
}

// ---- the client

class Client {
 public:
  bool Open(std::uint16_t port) { return s_.Connect("127.0.0.1", port) && kvq::bench::UpgradeToWebSocket(s_); }
  bool Send(const std::string& frame) { return s_.SendAll(frame.data(), frame.size()); }
  // One server message's payload (its frames joined) into `payload`;
  // `first` is when its first byte was in.
  bool Receive(std::string& payload, Clock::time_point* first = nullptr) {
    payload.clear();
    for (bool fin = false; !fin;) {
      std::uint8_t h[10];
      if (!s_.ReadExact(h, 1)) return false;
      if (first != nullptr && payload.empty()) *first = Clock::now();
      fin = (h[0] & 0x80) != 0;
      if (!s_.ReadExact(h + 1, 1)) return false;
      std::uint64_t n = h[1] & 0x7F;
      if (n >= 126) {
        const std::size_t len = n == 126 ? 2 : 8;
        if (!s_.ReadExact(h + 2, len)) return false;
        n = 0;
        for (std::size_t i = 0; i < len; ++i) n = (n << 8) | h[2 + i];
      }
      const std::size_t at = payload.size();
      payload.resize(at + n);
      if (!s_.ReadExact(payload.data() + at, n)) return false;
    }
    return true;
  }

 private:
  kvq::plat::TcpStream s_;
};

std::uint16_t PortOf(const fs::path& file) {
  return static_cast<std::uint16_t>(std::stoi(Slurp(file)));
}

struct Row {
  const char* what;
  std::vector<double> seconds;
};

int Measure(int mib, int rounds) {
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir =
      base / ("kvq-message-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const std::string self_dir = kvq::plat::ExecutableDir();
  auto service = kvq::plat::ChildProcess::Start({self_dir + "kvq_service_message_bench", "--serve", dir.string()}, {});
  auto beast = kvq::plat::ChildProcess::Start({self_dir + "kvq_beast_echo_server", (dir / "beast.port").string()}, {});
  if (!service || !beast || !WaitForFile(dir / "service.port", 10000) || !WaitForFile(dir / "beast.port", 10000)) {
    std::fprintf(stderr, "the service or the Beast server did not start\n");
    return 2;
  }
  Client to_service, to_beast;
  if (!to_service.Open(PortOf(dir / "service.port")) || !to_beast.Open(PortOf(dir / "beast.port"))) {
    std::fprintf(stderr, "no WebSocket connection\n");
    return 2;
  }

  // The file command 15 reads, whose Base64 is the size asked, and the same
  // Base64 as the payload of the messages in.
  const std::size_t raw = static_cast<std::size_t>(mib) * kMiB / 4 * 3;
  std::string bytes(raw, '\0');
  std::uint32_t x = 2463534242u;
  for (char& b : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<char>(x);
  }
  const fs::path source = dir / "source.bin";
  std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string b64(kvq::util::Base64EncodedLength(raw), '\0');
  kvq::util::Base64EncodeTo(reinterpret_cast<const std::uint8_t*>(bytes.data()), raw, b64.data());
  bytes.clear();
  bytes.shrink_to_fit();

  const std::string in16 =
      MaskedText("{\"type\":16,\"Base64\":\"" + b64 + "\",\"Filename\":\"" + (dir / "in.bin").string() + "\"}");
  const std::string in_unknown = MaskedText("{\"type\":9999,\"Base64\":\"" + b64 + "\"}");
  const std::string out15 = MaskedText("{\"type\":15,\"FileFullName\":\"" + source.string() + "\"}");
  const double message_mib = static_cast<double>(in16.size()) / kMiB;
  b64.clear();
  b64.shrink_to_fit();

  std::string reply;
  reply.reserve(static_cast<std::size_t>(mib) * kMiB + 4096);
  auto service_call = [&](const std::string& frame, const char* expect) -> double {
    const auto t0 = Clock::now();
    if (!to_service.Send(frame) || !to_service.Receive(reply)) return -1;
    const double s = Seconds(t0, Clock::now());
    if (reply.find(expect) == std::string::npos) {
      std::fprintf(stderr, "unexpected answer: %.120s\n", reply.c_str());
      return -1;
    }
    return s;
  };
  double beast_out = 0;
  auto beast_in = [&]() -> double {
    const auto t0 = Clock::now();
    Clock::time_point first;
    if (!to_beast.Send(in16) || !to_beast.Receive(reply, &first)) return -1;
    const auto last = Clock::now();
    beast_out = Seconds(first, last);
    return Seconds(t0, first);
  };

  Row rows[] = {{"in, command 16", {}}, {"in, unknown type", {}}, {"out, command 15", {}},
                {"Beast in", {}},       {"Beast out", {}}};
  std::vector<double> ratio16, ratio_unknown, ratio15;
  // A first round outside the figures: both sides fault in their buffers.
  for (int r = -1; r < rounds; ++r) {
    double t[4] = {-1, -1, -1, -1};
    auto one = [&](int k) {
      switch (k) {
        case 0: t[0] = service_call(in16, "\"type\":16,\"ret\":0}"); break;
        case 1: t[1] = service_call(in_unknown, "\"type\":9999,\"ret\":"); break;
        case 2: t[2] = service_call(out15, "\"ret\":0}"); break;
        default: t[3] = beast_in(); break;
      }
    };
    for (int k = 0; k < 4; ++k) one(r % 2 == 0 ? k : 3 - k);
    if (t[0] <= 0 || t[1] <= 0 || t[2] <= 0 || t[3] <= 0 || beast_out <= 0) {
      std::fprintf(stderr, "round %d failed\n", r + 1);
      return 2;
    }
    if (r < 0) continue;
    const double v[5] = {t[0], t[1], t[2], t[3], beast_out};
    for (int k = 0; k < 5; ++k) rows[k].seconds.push_back(v[k]);
    ratio16.push_back(t[0] / t[3]);
    ratio_unknown.push_back(t[1] / t[3]);
    ratio15.push_back(t[2] / beast_out);
    std::printf("round %d: in/16 %.1f ms, in/unknown %.1f ms, out/15 %.1f ms, Beast in %.1f ms, "
                "Beast out %.1f ms\n",
                r + 1, t[0] * 1e3, t[1] * 1e3, t[2] * 1e3, t[3] * 1e3, beast_out * 1e3);
  }
  service->Kill();
  beast->Kill();
  fs::remove_all(dir);

  std::printf("message %.1f MiB, %d rounds, medians in ms per MiB:\n", message_mib, rounds);
  for (const Row& row : rows) {
    std::printf("  %-17s %.3f ms/MiB (%.1f ms)\n", row.what, Median(row.seconds) * 1e3 / message_mib,
                Median(row.seconds) * 1e3);
  }
  bool met = true;
  auto ratio = [&](const char* what, const std::vector<double>& v, double target) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double m = Median(v);
    std::printf("%s: %.2fx (rounds %.2f-%.2f; target <= %.1f)\n", what, m, *lo, *hi, target);
    met = met && m <= target;
  };
  ratio("in, command 16 / Beast in", ratio16, kInTarget);
  ratio("in, unknown type / Beast in", ratio_unknown, kInTarget);
  ratio("out, command 15 / Beast out", ratio15, kOutTarget);
  return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--serve") return Serve(argv[2]);
  const int mib = argc > 1 ? std::atoi(argv[1]) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  return Measure(mib > 0 ? mib : 64, rounds > 0 ? rounds : 7);
}
