/*
 * Joins a terminal simulator and a DeviceSession over TCP or a simulated HID bus, with the
 * configuration, log and HID directory in one temporary folder. The simulator must start first,
 * because its TCP port is written to config.ini, and the file is complete before the session is
 * given its path. At the end the session is aborted before the simulator stops; the folder, as the
 * first member, is destroyed last.
 */
#include "info_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>

#include "platform/hid.h"
#include "platform/profile.h"

namespace kvq::infotest {
namespace {

// Simulated HID buses stay for the whole run, so nothing that outlives a test
// finds its bus gone.
plat::HidBus* KeepBus(std::unique_ptr<plat::HidBus> bus) {
  static std::mutex mutex;
  // The vector is never deleted, so no bus is destroyed by static destructors at exit either.
  static auto* buses = new std::vector<std::unique_ptr<plat::HidBus>>();
  std::lock_guard<std::mutex> lock(mutex);
  buses->push_back(std::move(bus));
  return buses->back().get();
}

}  // namespace

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = std::filesystem::path(testing::TempDir()) /
          ("kvq-info-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload does not throw on a file system error, which would end the program
  // from within a destructor.
  std::filesystem::remove_all(path_, ec);
}

InfoLink::InfoLink(sim::Transport transport) {
  sim::SimulatorOptions so;
  so.tcp = transport == sim::Transport::kTcp;
  if (!so.tcp) {
    so.hid_dir = temp_.File("hid");
    std::filesystem::create_directories(so.hid_dir);
  }
  so.customer_delay_ms = sim::kWaitForever;
  sim_ = std::make_unique<sim::TerminalSimulator>(so);
  EXPECT_TRUE(sim_->Start());

  plat::HidBus* bus = so.tcp ? nullptr : KeepBus(plat::MakeSimHidBus(so.hid_dir));
  session_ = std::make_shared<DeviceSession>(bus);
  session_->set_mode(so.tcp ? kModeTcp : 0);
  plat::WriteProfileString("网络版", "ip", "127.0.0.1", config_path());
  plat::WriteProfileString("网络版", "port", std::to_string(sim_->tcp_port()), config_path());
  session_->set_config_path(config_path());
  log_path_ = temp_.File("log.txt");
  session_->log().Open(log_path_);
}

InfoLink::~InfoLink() {
  session_->Abort();
  sim_->Stop();
}

std::string InfoLink::LogText() const { return ReadFile(log_path_); }

std::vector<sim::Request> InfoLink::RequestsWithTag(std::uint8_t tag) const {
  std::vector<sim::Request> out;
  for (sim::Request& q : sim_->Requests()) {
    if (q.tag == tag && q.form != sim::RequestForm::kSignature) out.push_back(std::move(q));
  }
  return out;
}

std::string SomeBytes(std::size_t n) {
  std::string s(n, '\0');
  // The fixed seed makes the bytes repeatable: the same n gives the same string, and a shorter one
  // is a prefix of a longer one.
  std::uint32_t x = 0x12345678;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace kvq::infotest
