// Signing a 20 MiB document through the operation over loopback TCP, against
// the plain transfer of the same bytes on the same loopback; and the peak
// memory the operation needs against the document size.
//
// The terminal here is a small in-process peer that streams: it never holds
// the document, so the peak memory measured is the PC side's.
//
//   sign_bench [MiB]     prints time ratio and peak-memory ratio;
//                        exits 1 when the memory ratio exceeds 4.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ops/signature.h"
#include "devicelink/crc16.h"
#include "devicelink/device_session.h"
#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "devicelink/split_reply.h"
#include "platform/net.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "streaming_terminal.h"

namespace {

using kvq::plat::TcpStream;
using namespace kvq::bench;

// Memory figures of this process from /proc (kB).
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  }
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Seconds(std::int64_t from_ms, std::int64_t to_ms) { return (to_ms - from_ms) / 1000.0; }

// The same bytes, without the operation: send F, receive F into one buffer.
double PlainTransfer(std::uint16_t port, const std::vector<std::uint8_t>& document) {
  TcpStream s;
  if (!s.Connect("127.0.0.1", port)) return -1;
  std::uint8_t head[5] = {0x7E};
  kvq::PutLe32(head + 1, static_cast<std::uint32_t>(document.size()));
  const auto t0 = kvq::plat::MonotonicMs();
  if (!s.SendAll(head, 5) || !s.SendAll(document.data(), document.size())) return -1;
  std::vector<std::uint8_t> back(document.size());
  if (!s.ReadExact(back.data(), back.size())) return -1;
  return Seconds(t0, kvq::plat::MonotonicMs());
}

struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  std::optional<int> code;
  std::size_t base64_size = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
  const std::size_t size = mib << 20;
  const auto dir = std::filesystem::temp_directory_path() / "kvq-sign-bench";
  std::filesystem::create_directories(dir);
  const std::string doc_path = (dir / "document.pdf").string();
  const std::string ini = (dir / "config.ini").string();
  {
    // Written piece by piece: a large block freed here would make the C
    // library keep the operation's freed buffers, and that is not the
    // operation's doing.
    std::ofstream out(doc_path, std::ios::binary);
    std::vector<std::uint8_t> piece(kChunk);
    for (std::size_t at = 0; at < size; at += kChunk) {
      const std::size_t n = std::min(kChunk, size - at);
      FillDocument(at, piece.data(), n);
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
    }
  }

  StreamingTerminal terminal;
  kvq::plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
  kvq::plat::WriteProfileString("网络版", "port", std::to_string(terminal.port()), ini);

  auto session = std::make_shared<kvq::DeviceSession>();
  session->set_mode(kvq::kModeTcp);
  session->set_config_path(ini);

  double best = 1e9;
  long peak_kb = 0;
  for (int round = 0; round < 3; ++round) {
    auto w = std::make_shared<Waiter>();
    const long rss_before = StatusKb("VmRSS:");
    ResetPeak();
    const auto t0 = kvq::plat::MonotonicMs();
    const int r = kvq::ops::DoStartSign(
        session, doc_path, "", "10,10,200,100", "bench", 30, [w](int code, kvq::ops::SignResult res) {
          std::lock_guard<std::mutex> lock(w->m);
          w->code = code;
          w->base64_size = res.document_base64.size();
          w->cv.notify_all();
        });
    if (r != 0) {
      std::printf("sign: DoStartSign failed with %d\n", r);
      return 2;
    }
    std::unique_lock<std::mutex> lock(w->m);
    w->cv.wait(lock, [&] { return w->code.has_value(); });
    const double t = Seconds(t0, kvq::plat::MonotonicMs());
    const long peak = StatusKb("VmHWM:") - rss_before;
    if (*w->code != 0 || w->base64_size != (size + 2) / 3 * 4) {
      std::printf("sign: completion %d, Base64 of %zu characters\n", *w->code, w->base64_size);
      return 2;
    }
    std::printf("round %d: %.3f s, peak %.1f MiB\n", round, t, peak / 1024.0);
    best = std::min(best, t);
    peak_kb = std::max(peak_kb, peak);
  }

  // Baseline, measured after the operation so that its freed buffers do not
  // change how the allocator serves the operation: best of three.
  double plain = 1e9;
  {
    std::vector<std::uint8_t> doc(size);
    FillDocument(0, doc.data(), doc.size());
    for (int i = 0; i < 3; ++i) {
      const double t = PlainTransfer(terminal.port(), doc);
      if (t > 0 && t < plain) plain = t;
    }
  }

  const double time_ratio = best / plain;
  const double mem_ratio = peak_kb * 1024.0 / static_cast<double>(size);
  std::printf("document: %zu MiB\n", mib);
  std::printf("plain transfer (send + receive): %.3f s\n", plain);
  std::printf("signing round trip (DoStartSign to completion): %.3f s\n", best);
  std::printf("time ratio: %.2f\n", time_ratio);
  std::printf("peak memory above the start: %.1f MiB\n", peak_kb / 1024.0);
  std::printf("peak memory ratio: %.2f (target <= 4)\n", mem_ratio);
  std::filesystem::remove_all(dir);
  return mem_ratio <= 4.0 ? 0 : 1;
}
