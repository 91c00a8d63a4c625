// A small command's round trip through the bridge service, against a
// loopback TCP ping-pong through a bare relay in the same run.
//
// The service path is the real one: MZRTQLNVService (WebSocket server,
// dispatcher, the device library) in network mode, talking to
// kvq-terminal-sim over loopback TCP. The command is setVolume (type 19):
// the library's link check and the volume request both reach the terminal
// and are answered by it.
//
// The anchor has the same processes and the same one extra hop: the client
// sends the same bytes to a relay process, which forwards them to an echo
// process and forwards the answer back, one read and one write each way. A
// direct ping-pong with the echo process is printed beside it.
//
//   kvq_service_roundtrip_bench [rounds] [trips per round]
// runs interleaved rounds (service, relay and ping-pong back to back, the
// order rotating, so all three see the same load on a shared machine), takes
// the p50 of each path in each round and prints every round, the median
// ratio service / relay with its spread, and exits 1 when the median ratio
// is above 1.5. Pin it (taskset) to two cores: the children inherit that.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using kvq::bench::Clock;

namespace {

using kvq::bench::Median;
using kvq::bench::UpgradeToWebSocket;
using kvq::bench::MaskedText;

constexpr int kStartWaitMs = 20000;
constexpr double kTarget = 1.5;

std::uint16_t FreePort() {
  kvq::plat::TcpListener probe;
  if (!probe.Listen("127.0.0.1", 0)) return 0;
  const std::uint16_t port = probe.Port();
  probe.Close();
  return port;
}

// Connects `s` to a child that is still starting, until `ms` passed.
bool ConnectWithin(kvq::plat::TcpStream& s, std::uint16_t port, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline) {
    if (s.Connect("127.0.0.1", port, 1000)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// ---- the anchor's children

// Answers every read with the same bytes.
int Echo(std::uint16_t port) {
  kvq::plat::TcpListener listener;
  if (!listener.Listen("127.0.0.1", port)) return 1;
  for (;;) {
    std::unique_ptr<kvq::plat::TcpStream> s = listener.Accept();
    if (!s) return 1;
    std::thread([c = std::shared_ptr<kvq::plat::TcpStream>(std::move(s))] {
      char buf[4096];
      for (;;) {
        const std::size_t n = c->ReadSome(buf, sizeof buf);
        if (n == 0 || !c->SendAll(buf, n)) return;
      }
    }).detach();
  }
}

// One read from the client goes on to the echo process, one read of its
// answer goes back: the hop the service adds between client and terminal.
int Relay(std::uint16_t port, std::uint16_t echo_port) {
  kvq::plat::TcpListener listener;
  if (!listener.Listen("127.0.0.1", port)) return 1;
  for (;;) {
    std::unique_ptr<kvq::plat::TcpStream> s = listener.Accept();
    if (!s) return 1;
    std::thread([c = std::shared_ptr<kvq::plat::TcpStream>(std::move(s)), echo_port] {
      kvq::plat::TcpStream up;
      if (!ConnectWithin(up, echo_port, kStartWaitMs)) return;
      char buf[4096];
      for (;;) {
        const std::size_t n = c->ReadSome(buf, sizeof buf);
        if (n == 0 || !up.SendAll(buf, n)) return;
        const std::size_t m = up.ReadSome(buf, sizeof buf);
        if (m == 0 || !c->SendAll(buf, m)) return;
      }
    }).detach();
  }
}

// ---- the client

// One short unmasked text frame from the server (header and payload).
bool ReadShortFrame(kvq::plat::TcpStream& s, std::string& payload) {
  std::uint8_t h[2];
  if (!s.ReadExact(h, 2) || (h[1] & 0x80) != 0 || (h[1] & 0x7F) >= 126) return false;
  payload.resize(h[1] & 0x7F);
  return s.ReadExact(payload.data(), payload.size());
}

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// The p50 of `trips` round trips, or -1 when one failed.
double P50(int trips, const std::function<bool()>& trip) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(trips));
  for (int i = 0; i < trips; ++i) {
    const auto t0 = Clock::now();
    if (!trip()) return -1;
    us.push_back(Micros(t0, Clock::now()));
  }
  return Median(std::move(us));
}

struct Children {
  std::vector<std::unique_ptr<kvq::plat::ChildProcess>> all;
  ~Children() {
    for (auto& c : all) c->Kill();
  }
};

bool WriteGbkConfig(const fs::path& file, std::uint16_t sim_port) {
  // Narrow literals of this tree are GBK, as config.ini is.
  std::ofstream out(file, std::ios::binary);
  out << "[电脑与设备通信模式]\r\nMode=1\r\n[网络版]\r\nip=127.0.0.1\r\nport=" << sim_port << "\r\n";
  return static_cast<bool>(out);
}

int Measure(int rounds, int trips) {
  const fs::path dir = fs::temp_directory_path() /
                       ("kvq-roundtrip-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  const fs::path module = dir / "module", pub = dir / "public";
  fs::create_directories(module);
  fs::create_directories(pub);
  const std::string bin = kvq::plat::ExecutableDir();
  const std::uint16_t sim_port = FreePort(), service_port = FreePort(), echo_port = FreePort(),
                      relay_port = FreePort();
  if (sim_port == 0 || service_port == 0 || echo_port == 0 || relay_port == 0 ||
      !WriteGbkConfig(module / "config.ini", sim_port)) {
    std::fprintf(stderr, "no free ports or no config.ini\n");
    return 2;
  }
  Children children;
  const std::vector<std::string> env = {"KVQ_MODULE_DIR=" + module.string(), "KVQ_PUBLIC_DIR=" + pub.string(),
                                        "KVQ_HID_SIM_DIR=" + (dir / "no-hid").string()};
  const std::vector<std::vector<std::string>> programs = {
      {bin + "kvq-terminal-sim", "--tcp", "127.0.0.1:" + std::to_string(sim_port), "--customer-delay", "0"},
      {bin + "MZRTQLNVService", "--foreground", "--port", std::to_string(service_port)},
      {bin + "kvq_service_roundtrip_bench", "--echo", std::to_string(echo_port)},
      {bin + "kvq_service_roundtrip_bench", "--relay", std::to_string(relay_port), std::to_string(echo_port)},
  };
  for (const auto& argv : programs) {
    std::unique_ptr<kvq::plat::ChildProcess> c = kvq::plat::ChildProcess::Start(argv, env);
    if (!c) {
      std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
      return 2;
    }
    children.all.push_back(std::move(c));
  }

  kvq::plat::TcpStream probe, ws, relay, direct;
  const bool terminal_up = ConnectWithin(probe, sim_port, kStartWaitMs);
  probe.Close();
  if (!terminal_up || !ConnectWithin(ws, service_port, kStartWaitMs) || !UpgradeToWebSocket(ws) ||
      !ConnectWithin(relay, relay_port, kStartWaitMs) || !ConnectWithin(direct, echo_port, kStartWaitMs)) {
    std::fprintf(stderr, "the children did not start\n");
    return 2;
  }
  const std::string command = MaskedText("{\"type\":19,\"Value\":50}");
  const std::string expected = "{\"type\":19,\"ret\":0}";
  std::string answer;
  auto service_trip = [&] {
    return ws.SendAll(command.data(), command.size()) && ReadShortFrame(ws, answer) && answer == expected;
  };
  std::string echoed(command.size(), '\0');
  auto relay_trip = [&] {
    return relay.SendAll(command.data(), command.size()) && relay.ReadExact(echoed.data(), echoed.size());
  };
  auto direct_trip = [&] {
    return direct.SendAll(command.data(), command.size()) && direct.ReadExact(echoed.data(), echoed.size());
  };
  // The first command connects the library to the terminal; the warm-up
  // round faults in what every path touches.
  if (!service_trip()) {
    std::fprintf(stderr, "the service did not answer setVolume: %s\n", answer.c_str());
    return 2;
  }
  if (P50(trips / 4 + 1, service_trip) < 0 || P50(trips / 4 + 1, relay_trip) < 0 ||
      P50(trips / 4 + 1, direct_trip) < 0) {
    std::fprintf(stderr, "the warm-up failed\n");
    return 2;
  }

  const std::function<bool()> paths[3] = {service_trip, relay_trip, direct_trip};
  std::vector<double> ratios, relay_ratios, services, relays, directs;
  for (int r = 0; r < rounds; ++r) {
    double p50[3];
    for (int k = 0; k < 3; ++k) {
      const int which = (r + k) % 3;
      p50[which] = P50(trips, paths[which]);
      if (p50[which] < 0) {
        std::fprintf(stderr, "round %d failed\n", r + 1);
        return 2;
      }
    }
    std::printf("round %d: p50 service %.1f us, bare relay %.1f us, ping-pong %.1f us; "
                "service / relay %.2f, relay / ping-pong %.2f\n",
                r + 1, p50[0], p50[1], p50[2], p50[0] / p50[1], p50[1] / p50[2]);
    std::fflush(stdout);
    services.push_back(p50[0]);
    relays.push_back(p50[1]);
    directs.push_back(p50[2]);
    ratios.push_back(p50[0] / p50[1]);
    relay_ratios.push_back(p50[1] / p50[2]);
  }
  fs::remove_all(dir);

  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("median of %d interleaved rounds of %d trips: p50 service %.1f us, bare relay %.1f us, "
              "ping-pong %.1f us (relay / ping-pong %.2f)\n",
              rounds, trips, Median(services), Median(relays), Median(directs), Median(relay_ratios));
  const double ratio = Median(ratios);
  std::printf("round trip p50 service / bare relay: %.2f (rounds %.2f..%.2f; target <= %.2f)\n", ratio, *lo,
              *hi, kTarget);
  return ratio <= kTarget ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--echo") return Echo(static_cast<std::uint16_t>(std::atoi(argv[2])));
  if (argc >= 4 && std::string(argv[1]) == "--relay") {
    return Relay(static_cast<std::uint16_t>(std::atoi(argv[2])), static_cast<std::uint16_t>(std::atoi(argv[3])));
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int trips = argc > 2 ? std::atoi(argv[2]) : 2000;
  return Measure(rounds >= 1 ? rounds : 7, trips >= 4 ? trips : 2000);
}
