// Fake terminals for the device-link tests: a scripted TCP peer on loopback
// and a scripted device on the simulated HID bus, plus a scratch directory
// and a look into the transaction log.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_support/wait.h"
#include "devicelink/device_session.h"
#include "platform/hid.h"
#include "platform/net.h"

namespace kvq::test {

// A fresh directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
// Log lines without their time prefix (the text after the first ':' that
// ends the prefix), split at "\r\n".
std::vector<std::string> LogTexts(const std::string& log_path);
bool LogHas(const std::string& log_path, std::string_view text);

std::vector<std::uint8_t> Bytes(std::string_view s);

// A terminal on 127.0.0.1 that runs `handler` for each accepted connection,
// one after the other on its own thread. Connections stay open until the
// handler closes them or the terminal goes away.
class FakeTcpTerminal {
 public:
  using Handler = std::function<void(plat::TcpStream& conn, int index)>;
  explicit FakeTcpTerminal(Handler handler);
  ~FakeTcpTerminal();
  std::uint16_t port() const { return listener_.Port(); }
  int accepted() const { return accepted_.load(); }

 private:
  plat::TcpListener listener_;
  Handler handler_;
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<std::unique_ptr<plat::TcpStream>> conns_;
  std::thread thread_;
};

// A terminal attached to a simulated HID bus in its own directory.
class SimTerminal {
 public:
  explicit SimTerminal(const std::string& dir, const std::string& instance = "0",
                       std::uint16_t vid = kTerminalVendorId, std::uint16_t pid = kTerminalProductId);
  // Next output report's 1024 data bytes; empty on time-out.
  std::vector<std::uint8_t> NextOutput(int timeout_ms = 5000);
  // One input report carrying `n` data bytes (the rest zero).
  void SendReport(const std::uint8_t* data, std::size_t n);
  void SendReport(const std::vector<std::uint8_t>& data) { SendReport(data.data(), data.size()); }
  // A whole packet cut into 1024-byte reports.
  void SendPacket(const std::vector<std::uint8_t>& packet);
  // Waits until `n` handles read from the device.
  bool WaitForReaders(int n, int timeout_ms = 5000);
  plat::SimHidDevice& device() { return *dev_; }

 private:
  std::unique_ptr<plat::SimHidDevice> dev_;
};

// A session whose log goes to `log_path`, over the simulated bus of `dir`.
struct SessionFixture {
  explicit SessionFixture(int mode);
  ScratchDir dir;
  std::unique_ptr<plat::HidBus> bus;
  std::unique_ptr<DeviceSession> session;
  std::string log_path;
  std::string config_path;
  // Points the TCP link at 127.0.0.1:port through config.ini.
  void UseTcpPort(std::uint16_t port);
};

}  // namespace kvq::test
