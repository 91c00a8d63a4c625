// A terminal simulator and a device session that talk to it over TCP or the
// simulated HID bus, plus helpers to read back what the PC sent and to wait
// for completions.
#pragma once
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ops/signature.h"
#include "devicelink/device_session.h"
#include "platform/hid.h"
#include "sim/terminal_simulator.h"
#include "test_support/temp_dir.h"

namespace kvq::signtest {

struct LinkOptions {
  sim::Transport transport = sim::Transport::kTcp;
  bool defaults = true;          // the simulator's built-in handlers
  int customer_delay_ms = 0;     // the simulated customer finishes at once
  // Longer requests are refused (over TCP the terminal then drops the link).
  std::uint32_t max_request_length = 0x3E7FFFFF;
};

// Owns its simulator, its HID bus and its session. The session's workers are
// joined when the link goes (a worker still running then fails the test).
class SignLink {
 public:
  explicit SignLink(LinkOptions options = {});
  ~SignLink();

  sim::TerminalSimulator& sim() { return *sim_; }
  const ops::SessionPtr& session() const { return session_; }
  const testsupport::TempDir& temp() const { return temp_; }
  std::string LogText() const;  // the transaction log so far

 private:
  testsupport::TempDir temp_;
  std::unique_ptr<sim::TerminalSimulator> sim_;
  std::unique_ptr<plat::HidBus> bus_;  // outlives the session that uses it
  ops::SessionPtr session_;
  std::string log_path_;
};

// The request items of the last signing or confirmation request with `tag`.
struct SentRequest {
  std::string json;
  std::string document;
};
std::optional<SentRequest> LastSignRequest(sim::TerminalSimulator& sim, std::uint8_t tag);

std::string ReadFile(const std::string& native_path);
void WriteFile(const std::string& native_path, std::string_view bytes);

// Collects completions from worker threads.
class Outcomes {
 public:
  struct Sign {
    int code = 0;
    ops::SignResult result;
  };
  ops::SignCompletion SignDone();
  ops::ConfirmCompletion ConfirmDone();
  // The next completion, or nullopt after `ms`.
  std::optional<Sign> Wait(int ms = 10000);
  std::size_t count();

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Sign> got;
    std::size_t taken = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A simple signing reply for scripted handlers.
inline constexpr char kReplyJson[] =
    R"({"xml":"<ArrayOfPS xmlns:xsi=\"10,10\"/>","SignName":"U04=","FingerPrint":"RlA="})";

}  // namespace kvq::signtest
