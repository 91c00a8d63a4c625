/*
 * Starts a simulated terminal, points a device session at it through a config file in the link's
 * own folder, and tears both down in the reverse direction. Tests inspect what the terminal
 * received with LastSignRequest. Completions run on worker threads and queue up under a mutex in
 * Outcomes, from which the test thread takes them one by one in order of arrival.
 */
#include "test_support/sign_link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "platform/hid.h"
#include "platform/profile.h"

namespace kvq::signtest {

SignLink::SignLink(LinkOptions options) {
  sim::SimulatorOptions so;
  so.tcp = options.transport == sim::Transport::kTcp;
  // Only HID gets a folder; over TCP hid_dir stays empty, no bus is made and the session receives
  // a null bus pointer.
  if (!so.tcp) so.hid_dir = temp_.File("hid");
  so.install_defaults = options.defaults;
  so.customer_delay_ms = options.customer_delay_ms;
  so.max_request_length = options.max_request_length;
  if (!so.hid_dir.empty()) std::filesystem::create_directories(so.hid_dir);
  sim_ = std::make_unique<sim::TerminalSimulator>(so);
  EXPECT_TRUE(sim_->Start());

  if (!so.tcp) bus_ = plat::MakeSimHidBus(so.hid_dir);
  session_ = std::make_shared<DeviceSession>(bus_.get());
  session_->set_mode(so.tcp ? kModeTcp : 0);
  const std::string ini = temp_.File("config.ini");
  plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
  // The port is asked of the simulator after Start, and the session learns it only through this
  // file.
  plat::WriteProfileString("网络版", "port", std::to_string(sim_->tcp_port()), ini);
  session_->set_config_path(ini);
  log_path_ = temp_.File("log.txt");
  session_->log().Open(log_path_);
}

SignLink::~SignLink() {
  // The session is aborted and its workers counted while the simulator still runs; the simulator
  // stops last.
  session_->Abort();
  if (session_->running_workers() != 0) {
    ADD_FAILURE() << "a worker of the session outlived its test";
    // Kept for the straggler, so the failure stays a failure, not a crash.
    static_cast<void>(bus_.release());
  }
  sim_->Stop();
}

std::string SignLink::LogText() const { return ReadFile(log_path_); }

std::optional<SentRequest> LastSignRequest(sim::TerminalSimulator& sim, std::uint8_t tag) {
  std::optional<SentRequest> out;
  for (const sim::Request& q : sim.Requests()) {
    if (q.tag != tag || q.form == sim::RequestForm::kSignature) continue;
    SignRequestView items;
    // A request that does not parse, or that has bytes left over after its items, is passed over.
    // Each later match replaces the earlier one, so the last wins.
    if (ParseSignRequest(q.text(), &items) && items.trailing == 0) {
      out = SentRequest{std::string(items.json), std::string(items.document)};
    }
  }
  return out;
}

std::string ReadFile(const std::string& native_path) {
  // A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
  // file.
  std::ifstream in(native_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& native_path, std::string_view bytes) {
  std::ofstream out(native_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ops::SignCompletion Outcomes::SignDone() {
  // The callback holds its own reference to the state, so a completion that arrives after the
  // Outcomes object is gone still finds a live mutex and list.
  return [s = state_](int code, ops::SignResult r) {
    std::lock_guard<std::mutex> lock(s->m);
    s->got.push_back({code, std::move(r)});
    s->cv.notify_all();
  };
}

ops::ConfirmCompletion Outcomes::ConfirmDone() {
  return [s = state_](int code) {
    std::lock_guard<std::mutex> lock(s->m);
    s->got.push_back({code, {}});
    s->cv.notify_all();
  };
}

std::optional<Outcomes::Sign> Outcomes::Wait(int ms) {
  std::unique_lock<std::mutex> lock(state_->m);
  // The predicate also catches completions that came before the wait began. With two received and
  // one taken, 2 > 1 holds and the second is returned at once.
  if (!state_->cv.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return state_->got.size() > state_->taken; }))
    return std::nullopt;
  return state_->got[state_->taken++];
}

std::size_t Outcomes::count() {
  std::lock_guard<std::mutex> lock(state_->m);
  // Counts what has ever arrived, including completions already handed out by Wait.
  return state_->got.size();
}

}  // namespace kvq::signtest
