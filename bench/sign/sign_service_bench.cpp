// Signing a large document through the bridge service, as a web page does
// (command 3 with the document's path; the result message carries the signed
// document in Base64), against a plain TCP transfer of the same bytes in the
// same run.
//
// Processes, all on the cores this one runs on:
//   - the terminal simulator (its own signing: the signature placed onto the
//     document), timing its reply build from its log: from "the customer
//     finished" (no customer delay) to the split reply being written;
//   - two services (WebSocket server, dispatcher, the real device library),
//     one talking to the simulator, one to a streaming terminal in this
//     process that answers at once without building anything;
//   - the plain anchor here: one socket sends the document to a peer that
//     sends as many bytes back, then as many bytes as the service's result
//     message to a reader: the bytes both of the service's hops carry.
// Rounds interleave the three in a rotating order; the figures are medians.
//
//   sign_service_bench [MiB] [rounds]     (default 64 MiB, 7 rounds)
// prints the PC side (through the streaming terminal) against the anchor
// (target <= 1.5) and the simulator's reply build against the whole signing
// through the simulator (target <= 0.25); exits 1 when a target is missed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "dispatcher/dispatcher.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "sim/terminal_simulator.h"
#include "streaming_terminal.h"
#include "service/service_log.h"
#include "websocket/server.h"

namespace fs = std::filesystem;
using kvq::bench::Clock;
using kvq::plat::TcpStream;

namespace {

using kvq::bench::Slurp;
using kvq::bench::WaitForFile;
using kvq::bench::Seconds;
using kvq::bench::Median;

constexpr std::size_t kMiB = 1 << 20;

// Written whole before it appears under its name: the reader takes it as
// soon as it exists.
void Publish(const fs::path& p, const std::string& text) {
  std::ofstream(p.string() + ".part") << text;
  fs::rename(p.string() + ".part", p);
}

// A one-page form with an uncompressed stream of noise (a scanned
// attachment's size, never drawn) filling it up to `size` bytes.
std::string MakeDocument(std::size_t size) {
  const std::string content = "BT /F1 18 Tf 72 770 Td (Account Opening Form) Tj ET\n"
                              "BT /F1 12 Tf 72 120 Td (Customer signature: ____________) Tj ET";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> /KvqPadding 6 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t pad = size > pdf.size() + 400 ? size - pdf.size() - 400 : 1;
  std::string noise(64 * 1024, '\0');
  std::mt19937 rng(5);
  for (char& c : noise) c = static_cast<char>(rng());
  offsets.push_back(pdf.size());
  pdf += "6 0 obj\n<< /Length " + std::to_string(pad) + " >>\nstream\n";
  for (std::size_t left = pad; left > 0;) {
    const std::size_t n = std::min(left, noise.size());
    pdf.append(noise, 0, n);
    left -= n;
  }
  pdf += "\nendstream\nendobj\n";
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 7\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// ---- the children

// The simulator, reporting each reply build as dir/build.N (seconds).
int ServeTerminal(const fs::path& dir) {
  std::mutex m;
  Clock::time_point finished;
  int builds = 0;
  kvq::sim::SimulatorOptions so;
  so.customer_delay_ms = 0;
  so.record = false;
  so.log_sink = [&](const std::string& line) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(m);
    if (line.find("the customer finished") != std::string::npos) finished = now;
    if (line.find("split reply") != std::string::npos) {
      Publish(dir / ("build." + std::to_string(++builds)), std::to_string(Seconds(finished, now)));
    }
  };
  kvq::sim::TerminalSimulator sim(so);
  if (!sim.Start()) return 1;
  Publish(dir / "terminal.port", std::to_string(sim.tcp_port()));
  for (;;) kvq::plat::SleepMs(1000);
}

// The service, its device library talking to the terminal named in the
// config.ini of `module` (KVQ_MODULE_DIR, set by the parent).
int ServeService(const fs::path& module) {
  kvq::service::dispatch::DispatcherOptions o;
  o.module_dir = module.string() + "/";
  // The service's own log, as the installed service keeps it.
  o.log = std::make_shared<kvq::service::ServiceLog>();
  o.log->Open(o.module_dir + "KevaroDemo.log");
  o.results = std::make_shared<kvq::service::dispatch::ResultTarget>();
  o.library = kvq::devicelib::BindKvqDll();
  o.library_log = false;
  auto dispatcher = std::make_shared<kvq::service::dispatch::Dispatcher>(o);
  kvq::ws::ServerOptions ws;
  ws.port = 0;
  kvq::ws::Server server(ws, dispatcher, [](std::string_view) {});
  if (!server.Start()) return 1;
  Publish(module / "service.port", std::to_string(server.Port()));
  server.AcceptLoop();
  return 0;
}

// ---- the parent

// A WebSocket client that sends short commands and reads whole messages.
class WsClient {
 public:
  bool Open(std::uint16_t port) { return s_.Connect("127.0.0.1", port) && kvq::bench::UpgradeToWebSocket(s_); }
  // One masked text frame (commands are well under 64 KiB).
  bool Send(const std::string& text) {
    std::string f = {static_cast<char>(0x81), static_cast<char>(0x80 | 126),
                     static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)};
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    f.append(mask, 4);
    for (std::size_t i = 0; i < text.size(); ++i) f.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    return s_.SendAll(f.data(), f.size());
  }
  // The payload of the next frame (the service sends results unfragmented).
  bool Receive(std::string* payload) {
    std::uint8_t h[8];
    if (!s_.ReadExact(h, 2)) return false;
    std::uint64_t n = h[1] & 0x7F;
    if (n >= 126) {
      const std::size_t len = n == 126 ? 2 : 8;
      if (!s_.ReadExact(h, len)) return false;
      n = 0;
      for (std::size_t i = 0; i < len; ++i) n = (n << 8) | h[i];
    }
    payload->resize(n);
    return s_.ReadExact(payload->data(), n);
  }

 private:
  TcpStream s_;
};

// A service child and the client connected to it.
struct Service {
  std::unique_ptr<kvq::plat::ChildProcess> child;
  WsClient client;
};

bool StartService(const std::string& self, const fs::path& module, std::uint16_t terminal_port,
                  Service* s) {
  fs::create_directories(module);
  const std::string ini = (module / "config.ini").string();
  kvq::plat::WriteProfileString("电脑与设备通信模式", "Mode", "1", ini);
  kvq::plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
  kvq::plat::WriteProfileString("网络版", "port", std::to_string(terminal_port), ini);
  s->child = kvq::plat::ChildProcess::Start({self, "--service", module.string()},
                                            {"KVQ_MODULE_DIR=" + module.string()});
  if (!s->child || !WaitForFile(module / "service.port", 20000)) return false;
  return s->client.Open(static_cast<std::uint16_t>(std::stoi(Slurp(module / "service.port"))));
}

// The anchor: the document to a peer and back, then a message of the
// result's size to a reader, on connections kept open between rounds.
class PlainTcp {
 public:
  PlainTcp(const std::string& document, std::size_t message)
      : document_(document), message_(message, 'A'), back_(document.size(), '\0') {
    terminal_.Listen("127.0.0.1", 0);
    reader_.Listen("127.0.0.1", 0);
    echo_ = std::thread([this] {
      std::unique_ptr<TcpStream> s = terminal_.Accept();
      std::uint8_t head[5];
      while (s && s->ReadExact(head, 5)) {
        const std::uint32_t n = kvq::GetLe32(head + 1);
        if (!kvq::bench::Discard(*s, n) || !kvq::bench::SendDocument(*s, n)) break;
      }
    });
    read_ = std::thread([this] {
      std::unique_ptr<TcpStream> s = reader_.Accept();
      std::string into(message_.size(), '\0');
      while (s && s->ReadExact(into.data(), into.size())) s->SendAll("k", 1);
    });
    to_terminal_.Connect("127.0.0.1", terminal_.Port());
    to_reader_.Connect("127.0.0.1", reader_.Port());
  }
  ~PlainTcp() {
    to_terminal_.Close();
    to_reader_.Close();
    terminal_.Close();
    reader_.Close();
    echo_.join();
    read_.join();
  }
  double Round() {
    const auto t0 = Clock::now();
    std::uint8_t head[5] = {0x7E};
    kvq::PutLe32(head + 1, static_cast<std::uint32_t>(document_.size()));
    char ack;
    const bool ok = to_terminal_.SendAll(head, 5) &&
                    to_terminal_.SendAll(document_.data(), document_.size()) &&
                    to_terminal_.ReadExact(back_.data(), back_.size()) &&
                    to_reader_.SendAll(message_.data(), message_.size()) &&
                    to_reader_.ReadExact(&ack, 1);
    return ok ? Seconds(t0, Clock::now()) : -1;
  }

 private:
  const std::string& document_;
  std::string message_, back_;
  kvq::plat::TcpListener terminal_, reader_;
  TcpStream to_terminal_, to_reader_;
  std::thread echo_, read_;
};

int Measure(std::size_t mib, int rounds) {
  const fs::path dir = fs::temp_directory_path() /
                       ("kvq-sign-service-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const std::string self = kvq::plat::ExecutableDir() + "sign_service_bench";
  const std::string document = MakeDocument(mib * kMiB);
  const std::string doc_path = (dir / "document.pdf").string();
  std::ofstream(doc_path, std::ios::binary) << document;

  auto sim = kvq::plat::ChildProcess::Start({self, "--terminal", dir.string()}, {});
  if (!sim || !WaitForFile(dir / "terminal.port", 20000)) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 2;
  }
  kvq::bench::StreamingTerminal streaming;
  Service with_sim, with_streaming;
  if (!StartService(self, dir / "service-sim",
                    static_cast<std::uint16_t>(std::stoi(Slurp(dir / "terminal.port"))), &with_sim) ||
      !StartService(self, dir / "service-streaming", streaming.port(), &with_streaming)) {
    std::fprintf(stderr, "a service did not start\n");
    return 2;
  }

  const std::string command = R"({"type":3,"PDFPath":")" + doc_path +
                              R"(","XmlPath":")" + (dir / "trajectory.xml").string() +
                              R"(","Location":"300,680,500,740","Retain":"please sign","Timeout":60})";
  std::string message;
  int builds = 0;
  double build = 0;
  auto sign = [&](Service& s, bool simulator) -> double {
    const auto t0 = Clock::now();
    if (!s.client.Send(command) || !s.client.Receive(&message)) return -1;
    const double t = Seconds(t0, Clock::now());
    if (message.find("\"ret\":0") == std::string::npos || message.size() < document.size()) {
      std::fprintf(stderr, "unexpected result from the service %s: %.120s\n",
                   simulator ? "with the simulator" : "with the streaming terminal", message.c_str());
      return -1;
    }
    if (simulator) {
      const fs::path report = dir / ("build." + std::to_string(++builds));
      if (!WaitForFile(report, 10000)) return -1;
      build = std::stod(Slurp(report));
    }
    return t;
  };
  // A first round of each outside the figures: it faults in every side's
  // buffers and gives the size of the result message.
  if (sign(with_sim, true) < 0 || sign(with_streaming, false) < 0) {
    std::fprintf(stderr, "the first signing failed\n");
    return 2;
  }
  PlainTcp plain(document, message.size());
  plain.Round();

  std::vector<double> plains, pcs, totals, builds_s, pc_ratios, build_shares;
  for (int r = 0; r < rounds; ++r) {
    double t[3] = {};
    for (int k = 0; k < 3; ++k) {
      switch ((r + k) % 3) {
        case 0: t[0] = plain.Round(); break;
        case 1: t[1] = sign(with_streaming, false); break;
        case 2: t[2] = sign(with_sim, true); break;
      }
    }
    if (t[0] <= 0 || t[1] <= 0 || t[2] <= 0) {
      std::fprintf(stderr, "round %d failed\n", r + 1);
      return 2;
    }
    std::printf("round %d: plain TCP %.1f ms, PC side %.1f ms (%.2fx), through the simulator "
                "%.1f ms, its reply build %.1f ms (%.0f%%)\n",
                r + 1, t[0] * 1e3, t[1] * 1e3, t[1] / t[0], t[2] * 1e3, build * 1e3,
                100 * build / t[2]);
    plains.push_back(t[0]);
    pcs.push_back(t[1]);
    totals.push_back(t[2]);
    builds_s.push_back(build);
    pc_ratios.push_back(t[1] / t[0]);
    build_shares.push_back(build / t[2]);
  }
  if (std::getenv("KVQ_BENCH_KEEP") == nullptr) fs::remove_all(dir);

  auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::make_pair(v.front(), v.back());
  };
  const auto [pc_lo, pc_hi] = spread(pc_ratios);
  const auto [b_lo, b_hi] = spread(build_shares);
  const double pc_ratio = Median(pc_ratios), build_share = Median(build_shares);
  std::printf("document %zu MiB, result message %.1f MiB, %d rounds (medians)\n", mib,
              static_cast<double>(message.size()) / kMiB, rounds);
  std::printf("plain TCP of the same bytes: %.1f ms\n", Median(plains) * 1e3);
  std::printf("signing via the service, PC side: %.1f ms\n", Median(pcs) * 1e3);
  std::printf("signing via the service with the simulator: %.1f ms (%.2fx plain)\n",
              Median(totals) * 1e3, Median(totals) / Median(plains));
  std::printf("simulator reply build: %.1f ms\n", Median(builds_s) * 1e3);
  std::printf("PC side / plain TCP: %.2f (spread %.2f-%.2f; target <= 1.5)\n", pc_ratio, pc_lo,
              pc_hi);
  std::printf("reply build / whole signing: %.2f (spread %.2f-%.2f; target <= 0.25)\n",
              build_share, b_lo, b_hi);
  return pc_ratio <= 1.5 && build_share <= 0.25 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--terminal") return ServeTerminal(argv[2]);
  if (argc >= 3 && std::string(argv[1]) == "--service") return ServeService(argv[2]);
  const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  return Measure(mib > 0 ? static_cast<std::size_t>(mib) : 64, rounds > 0 ? rounds : 7);
}
