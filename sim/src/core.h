// Shared state of one simulator: settings, handlers, terminal state, records,
// and the lock that every link's queue and the customer share.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "journal.h"
#include "platform/hid.h"
#include "platform/net.h"
#include "sim/handler_registry.h"
#include "sim/terminal_simulator.h"

namespace kvq::sim::detail {

class Link;

class Core {
 public:
  Core(TerminalSimulator& owner, SimulatorOptions options);

  TerminalSimulator& owner() { return owner_; }
  Journal& journal() { return journal_; }
  const SimulatorOptions& options() const { return options_; }

  // --- settings (copies, taken under the settings lock)
  Handler FindHandler(std::uint8_t tag) const;
  Handler FindSignatureHandler(const ReportSignature& command) const;
  TagProfile Profile(std::uint8_t tag) const;
  void SetHandler(std::uint8_t tag, Handler h);
  void ResetHandler(std::uint8_t tag);
  // The tag's handler answers at once (HandlerRegistry::MarkAnswersAtOnce).
  bool AnswersAtOnce(std::uint8_t tag) const;
  void SetProfile(std::uint8_t tag, TagProfile p);
  void EditProfile(std::uint8_t tag, const std::function<void(TagProfile&)>& edit);
  void SetSignatureHandler(const ReportSignature& command, Handler h);
  BadCrcPolicy bad_crc() const;
  void set_bad_crc(BadCrcPolicy p);
  int customer_delay_ms() const;
  void set_customer_delay_ms(int ms);
  int flow_ack_interval() const;
  int flow_ack_timeout_ms() const;
  TerminalInfo info() const;
  void UpdateInfo(const std::function<void(TerminalInfo&)>& change);

  std::uint64_t NextSequence() { return ++sequence_; }
  void Log(std::string_view line) { journal_.Log(line); }

  // --- the lock and signal shared by every link's queue, the customer and
  // flow acknowledgements (one lock keeps their interplay simple).
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t release_generation = 0;  // guarded by mu
  std::string release_input;             // guarded by mu
  int customers_waiting = 0;             // guarded by mu
  std::atomic<bool> stopping{false};

  // --- links and their threads (terminal_simulator.cpp)
  std::mutex links_mu;
  std::vector<std::shared_ptr<Link>> links;  // guarded by links_mu
  plat::TcpListener listener;
  std::thread accept_thread;
  std::atomic<std::uint16_t> tcp_port{0};
  std::atomic<std::int64_t> refuse_until_ms{0};  // monotonic; restarting until then
  std::atomic<bool> started{false};

  // --- state objects of default handlers
  std::shared_ptr<void> StateSlot(std::type_index type,
                                  const std::function<std::shared_ptr<void>()>& make);

 private:
  TerminalSimulator& owner_;
  const SimulatorOptions options_;
  Journal journal_;
  mutable std::mutex settings_mu_;
  HandlerRegistry registry_;   // guarded by settings_mu_
  HandlerRegistry defaults_;   // the built-in behaviour, for ResetHandler
  BadCrcPolicy bad_crc_;
  int customer_delay_ms_;
  int flow_ack_interval_;
  int flow_ack_timeout_ms_;
  TerminalInfo info_;
  std::atomic<std::uint64_t> sequence_{0};
  std::mutex state_mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace kvq::sim::detail
