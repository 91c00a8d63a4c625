// One link of the simulator to the PC: a TCP connection or a simulated HID
// device. The reader thread (transport-specific) turns what the PC sends into
// requests; the worker thread runs their handlers one at a time.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "core.h"
#include "sim/request.h"
#include "sim/responder.h"

namespace kvq::sim::detail {

class Link {
 public:
  Link(Core& core, Transport transport, int id);
  virtual ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  Transport transport() const { return transport_; }
  int id() const { return id_; }
  Core& core() { return core_; }
  void Log(std::string_view line);

  // --- output. Write sends a frame: TCP as it is; HID cut into 1024-byte
  // reports (zero-padded), with flow acknowledgements awaited when asked.
  virtual bool Write(const std::uint8_t* data, std::size_t n, bool flow_ack) = 0;
  // HID: exactly one report with these data bytes (n <= 1024). TCP: false.
  virtual bool WriteReport(const std::uint8_t* data, std::size_t n) = 0;
  virtual void DropAfter(std::size_t /*bytes*/) {}
  virtual void CloseNow() {}
  // Writes reports on this link after the handler returned (HID only).
  virtual std::shared_ptr<ReportStream> OpenReportStream() { return nullptr; }
  // A per-chunk answer for `request` (see ChunkAnswer).
  bool SendChunkAnswer(const ChunkAnswer& answer, const Request& request);

  // --- threads
  void Start();
  void Shutdown();  // ends both threads soon; safe from any thread
  void Join();
  bool Finished() const { return finished_.load() == 2; }
  bool closed() const;

  // --- used by Responder
  Customer::Outcome WaitCustomer(int auto_proceed_ms, std::string* input);
  bool cancel_requested() const;
  // The running handler wrote to the PC.
  void NoteHandlerSent();

 protected:
  virtual void ReaderLoop() = 0;
  virtual void Unblock() = 0;  // makes a blocked read of the reader return
  // A complete request from the reader: logged, recorded, then queued (or,
  // for a cancel while an operation runs, handed to that operation).
  void Deliver(Request request, std::optional<ChunkAnswer> pending_chunk);
  void MarkClosed();
  void OnFlowAck();
  std::uint64_t flow_acks() const;
  bool WaitFlowAcks(std::uint64_t target, int timeout_ms);

 private:
  struct Item {
    Request request;
    std::optional<ChunkAnswer> pending_chunk;
  };
  void WorkerLoop();
  void Run(Item& item);
  // A request the terminal takes only on USB, arriving over TCP: logged and
  // answered (or not) as its profile says, with no handler. True when refused.
  bool RefuseOverTcp(const Request& q);

  Core& core_;
  const Transport transport_;
  const int id_;
  const std::string prefix_;
  // Guarded by core_.mu:
  std::deque<Item> queue_;
  bool busy_ = false;              // a handler runs
  bool handler_sent_ = false;      // ... and has written to the PC
  bool waiting_customer_ = false;  // ... and waits for the customer
  bool cancel_requested_ = false;
  bool closed_ = false;
  std::uint64_t flow_acks_ = 0;

  std::thread reader_;
  std::thread worker_;
  std::atomic<int> finished_{0};
};

}  // namespace kvq::sim::detail
