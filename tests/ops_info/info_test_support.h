// A terminal simulator and a device session talking to it over TCP or the
// simulated HID bus, for the information-board tests.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/device_session.h"
#include "sim/terminal_simulator.h"
#include "test_support/sign_link.h"

namespace kvq::infotest {

// A fresh folder under the test temp dir, removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class InfoLink {
 public:
  explicit InfoLink(sim::Transport transport);
  ~InfoLink();

  sim::TerminalSimulator& sim() { return *sim_; }
  DeviceSession& session() { return *session_; }
  const std::shared_ptr<DeviceSession>& session_ptr() const { return session_; }
  const TempFolder& temp() const { return temp_; }
  std::string config_path() const { return temp_.File("config.ini"); }
  // The transaction log so far.
  std::string LogText() const;
  // The requests with this tag the simulator received.
  std::vector<sim::Request> RequestsWithTag(std::uint8_t tag) const;

 private:
  TempFolder temp_;
  std::unique_ptr<sim::TerminalSimulator> sim_;
  std::shared_ptr<DeviceSession> session_;
  std::string log_path_;
};

using signtest::ReadFile;
using signtest::WriteFile;
// `n` bytes that look like nothing in particular.
std::string SomeBytes(std::size_t n);

}  // namespace kvq::infotest
