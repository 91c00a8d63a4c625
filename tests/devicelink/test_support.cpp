/*
 * Backs the device-link tests with scripted peers and temporary files. A session under test
 * reaches a fake terminal either through a loopback listener, whose own thread passes accepted
 * connections to a test handler, or through a simulated HID device that exchanges fixed-size
 * reports. The session fixture keeps its bus, log and configuration in one scratch directory, and
 * the log helpers read the written lines back.
 */
#include "test_support.h"

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "devicelink/packet.h"

namespace kvq::test {

ScratchDir::ScratchDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path p = base / ("kvq-dl-" + std::to_string(rd()) + std::to_string(rd()));
    // False means the directory already exists, so another random name is tried; other failures
    // throw and end the loop.
    if (std::filesystem::create_directory(p)) {
      path_ = p.string();
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> LogTexts(const std::string& log_path) {
  const std::string all = ReadFileBytes(log_path);
  std::vector<std::string> out;
  std::size_t at = 0;
  const std::string end_of_prefix = "毫秒:";
  while (at < all.size()) {
    std::size_t eol = all.find("\r\n", at);
    if (eol == std::string::npos) eol = all.size();
    std::string line = all.substr(at, eol - at);
    const std::size_t p = line.find(end_of_prefix);
    out.push_back(p == std::string::npos ? line : line.substr(p + end_of_prefix.size()));
    // Skips the two bytes of "\r\n". For "a\r\n", eol is 1 and at becomes 3, the size, so a final
    // line ending adds no empty entry.
    at = eol + 2;
  }
  return out;
}

bool LogHas(const std::string& log_path, std::string_view text) {
  for (const std::string& t : LogTexts(log_path)) {
    if (t == text) return true;
  }
  return false;
}

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

FakeTcpTerminal::FakeTcpTerminal(Handler handler) : handler_(std::move(handler)) {
  if (!listener_.Listen("127.0.0.1", 0)) throw std::runtime_error("listen failed");
  thread_ = std::thread([this] {
    for (int index = 0;; ++index) {
      std::unique_ptr<plat::TcpStream> conn = listener_.Accept();
      if (!conn) return;
      accepted_.fetch_add(1);
      plat::TcpStream* raw = conn.get();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        conns_.push_back(std::move(conn));
      }
      // Runs without the mutex, so the destructor can lock it and close connections while a
      // handler is still busy. The pointer stays valid because conns_ keeps the stream.
      handler_(*raw, index);
    }
  });
}

FakeTcpTerminal::~FakeTcpTerminal() {
  listener_.Close();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : conns_) c->Close();
  }
  // Joining comes last: the loop leaves only when Accept yields null, and the thread uses the
  // members until then.
  thread_.join();
}

SimTerminal::SimTerminal(const std::string& dir, const std::string& instance, std::uint16_t vid,
                         std::uint16_t pid)
    : dev_(plat::AttachSimHidDevice(dir, vid, pid, instance)) {
  if (!dev_) throw std::runtime_error("attach failed");
}

std::vector<std::uint8_t> SimTerminal::NextOutput(int timeout_ms) {
  std::uint8_t report[plat::kHidReportSize] = {};
  const int n = dev_->ReadOutput(report, sizeof report, timeout_ms);
  if (n <= 0) return {};
  // Byte 0 precedes the data and is dropped; a short read still gives a full-length, zero-padded
  // result.
  return std::vector<std::uint8_t>(report + 1, report + plat::kHidReportSize);
}

void SimTerminal::SendReport(const std::uint8_t* data, std::size_t n) {
  std::uint8_t report[plat::kHidReportSize] = {};
  std::memcpy(report + 1, data, std::min<std::size_t>(n, plat::kHidReportSize - 1));
  dev_->SendInput(report, sizeof report);
}

void SimTerminal::SendPacket(const std::vector<std::uint8_t>& packet) {
  // A 2500-byte packet goes out as 1024, 1024 and 452 bytes, the last zero-filled by SendReport;
  // an empty packet sends nothing.
  for (std::size_t at = 0; at < packet.size(); at += kHidDataSize) {
    SendReport(packet.data() + at, std::min(kHidDataSize, packet.size() - at));
  }
}

bool SimTerminal::WaitForReaders(int n, int timeout_ms) {
  return testsupport::WaitUntil([&] { return dev_->ReaderCount() >= n; },
                               std::chrono::milliseconds(timeout_ms));
}

SessionFixture::SessionFixture(int mode)
    : bus(plat::MakeSimHidBus(dir.path())),
      session(std::make_unique<DeviceSession>(bus.get())),
      log_path(dir.File("log.txt")),
      config_path(dir.File("config.ini")) {
  session->set_mode(mode);
  session->set_config_path(config_path);
  session->log().Open(log_path);
}

void SessionFixture::UseTcpPort(std::uint16_t port) {
  WriteFileBytes(config_path, "[网络版]\r\nip=127.0.0.1\r\nport=" + std::to_string(port) + "\r\n");
}

}  // namespace kvq::test
