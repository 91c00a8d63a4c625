// The terminal simulator: the terminal's side of the device link over TCP and
// over the simulated HID bus, backed by one terminal state.
//
//   TerminalSimulator sim(options);
//   sim.SetHandler(tag::kReadId, [](const Request& q, Responder& a) {
//     if (a.WaitForCustomer().proceeded()) a.SendChecked(q.tag, R"({"name":"..."})");
//   });
//   sim.Start();               // listens on options.tcp_host:tcp_port(),
//                              // attaches options.hid_devices devices in hid_dir
//   ... drive the PC side ...
//   sim.WaitForRequest(tag::kReadId, 2000);
//   sim.ReleaseCustomer();
//
// Each TCP connection and each HID device has a reader thread (parses the
// PC's requests, answers chunks, routes cancels and flow acknowledgements) and
// a worker thread that runs the handlers one request at a time. A cancel
// (bare tag 27) that arrives while a request is queued or being handled ends
// that operation instead: a handler waiting for the customer answers it with
// tag 27 and the cancel itself gets no answer. A cancel when idle is answered
// with tag 27.
//
// Every member function is thread-safe; handlers may call them, except Stop()
// (it waits for the handlers' threads). A Responder belongs to the thread of
// the handler it was given to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "sim/handler_registry.h"
#include "sim/request.h"
#include "sim/responder.h"
#include "sim/tag_profile.h"
#include "sim/terminal_info.h"

namespace kvq::sim {

namespace detail {
class Core;
}

// A checked request whose CRC does not match. Every case writes a line to the
// simulator's log first.
enum class BadCrcPolicy {
  kAnswerError,  // no handler runs; the terminal answers the error reply (HID:
                 // a failing chunk answer when one is due, else 0xF9 with
                 // {"ErrorMsg":"crc"}; TCP: 0xF9)
  kDispatch,     // the handler runs and sees Request::crc_ok == false
  kIgnore,       // no handler, no answer
};

struct SimulatorOptions {
  bool tcp = true;
  std::string tcp_host = "127.0.0.1";
  std::uint16_t tcp_port = 0;  // 0 picks a free port
  std::string hid_dir;         // empty: no simulated HID devices
  int hid_devices = 1;
  TerminalInfo info;
  bool install_defaults = true;
  // Keep traffic and parsed requests for Traffic() / Requests(). Counters
  // behind RequestCount() / WaitForRequest() are kept either way.
  bool record = true;
  // What WaitForCustomer() does by default: kWaitForever waits for
  // ReleaseCustomer(); n >= 0 lets the customer finish after n ms.
  int customer_delay_ms = -1;
  int flow_ack_interval = 50;
  int flow_ack_timeout_ms = 5000;  // then the reply goes on and the log says so
  BadCrcPolicy bad_crc = BadCrcPolicy::kAnswerError;
  // Longest request payload accepted; a longer declared length is answered
  // with 0xF9 (and closes a TCP connection, which cannot be resynchronised).
  std::uint32_t max_request_length = 0x3E7FFFFF;
  // A multi-report HID request (or signature message) whose next report takes
  // longer than this is dropped, so a PC that died mid-transfer does not
  // swallow the next request.
  int hid_reassembly_timeout_ms = 10000;
  // How long the terminal is away after it took new software (".apk",
  // ".sys"): TCP connections made meanwhile are closed at once.
  int restart_ms = 1500;
  // Receives every log line as it is written (the program prints them).
  std::function<void(const std::string&)> log_sink;
};

struct TrafficRecord {
  enum class Direction { kFromPc, kToPc };
  Direction direction = Direction::kFromPc;
  Transport transport = Transport::kTcp;
  int link = 0;
  // TCP: bytes as one read or write moved them. HID: one whole report,
  // report ID first.
  std::vector<std::uint8_t> bytes;
};

class TerminalSimulator {
 public:
  explicit TerminalSimulator(SimulatorOptions options = {});
  ~TerminalSimulator();  // Stop()
  TerminalSimulator(const TerminalSimulator&) = delete;
  TerminalSimulator& operator=(const TerminalSimulator&) = delete;

  // Listens and attaches the HID devices. False (with a log line) when the
  // listener or a device cannot be set up; nothing is left running then.
  bool Start();
  // Closes every link, ends the threads (waiters return kClosed) and detaches
  // the HID devices. Idempotent.
  void Stop();
  std::uint16_t tcp_port() const;
  // The terminal restarts: for `ms` milliseconds every new TCP connection is
  // closed as soon as it is accepted (0 ends a restart at once).
  void RefuseConnectionsFor(int ms);
  int restart_ms() const;  // SimulatorOptions::restart_ms
  std::string hid_dir() const;

  // --- terminal state
  TerminalInfo info() const;
  void set_info(const TerminalInfo& info);
  void UpdateInfo(const std::function<void(TerminalInfo&)>& change);

  // --- scripting
  void SetHandler(std::uint8_t tag, Handler handler);
  void ResetHandler(std::uint8_t tag);  // back to the built-in default (if any)
  void SetProfile(std::uint8_t tag, TagProfile profile);
  TagProfile profile(std::uint8_t tag) const;
  // Chunk answers for this tag's requests (replaces the interval rule).
  void SetChunkAnswers(std::uint8_t tag, ChunkAnswerRule rule);
  void SetSignatureHandler(const ReportSignature& command, Handler handler);
  void SetBadCrcPolicy(BadCrcPolicy policy);
  void SetCustomerDelay(int ms);

  // --- the customer (see Responder::WaitForCustomer)
  // True once at least `count` handlers wait for the customer.
  bool WaitUntilCustomerWaiting(int timeout_ms, int count = 1);
  // Lets every handler that waits now go on; returns how many there were.
  int ReleaseCustomer(std::string input = {});

  // --- records
  std::vector<Request> Requests() const;
  std::size_t RequestCount(std::uint8_t tag) const;  // packet requests, signature messages excluded
  // True once `count` requests with the tag have arrived (since start or the
  // last ClearRecords).
  bool WaitForRequest(std::uint8_t tag, int timeout_ms, std::size_t count = 1);
  std::vector<TrafficRecord> Traffic() const;
  // TCP bytes of one connection (from 1), or of all connections in order (0).
  std::vector<std::uint8_t> TcpReceived(int connection = 0) const;
  std::vector<std::uint8_t> TcpSent(int connection = 0) const;
  // HID reports of one device (from 0), or of all devices (-1).
  std::vector<std::vector<std::uint8_t>> HidReceived(int device = -1) const;
  // Flow acknowledgements received, over all HID devices.
  std::size_t FlowAcksReceived() const;
  std::vector<std::string> LogLines() const;
  bool LogContains(std::string_view text) const;
  bool WaitForLog(std::string_view text, int timeout_ms) const;
  void ClearRecords();
  void Log(std::string_view line);

  // --- state of default handlers: one shared object of type T per simulator,
  // made on first use (T must be default-constructible and guard itself).
  template <class T>
  std::shared_ptr<T> State() {
    return std::static_pointer_cast<T>(
        StateSlot(std::type_index(typeid(T)), [] { return std::make_shared<T>(); }));
  }

  detail::Core& core() { return *core_; }

 private:
  std::shared_ptr<void> StateSlot(std::type_index type,
                                  const std::function<std::shared_ptr<void>()>& make);
  std::shared_ptr<detail::Core> core_;
};

}  // namespace kvq::sim
