/*
 * Runs a simulated terminal on TCP, HID or both, with its state in a shared Core. Start opens the
 * listener, attaches the HID devices and starts a link for each; an accept thread then adds one
 * link per TCP connection. Stop ends these in a fixed order, and the destructor calls it. The
 * other methods mostly forward to the core or its journal, and the received and sent bytes are
 * rebuilt from the journal's traffic records.
 */
#include "sim/terminal_simulator.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core.h"
#include "devicelink/hid_endpoint.h"
#include "hid_link.h"
#include "platform/thread.h"
#include "tcp_link.h"

namespace kvq::sim {
namespace {

using detail::Core;

// Instance names sort in device order, which is the enumeration order.
std::string InstanceName(int index) {
  // The zero padding makes text order match number order up to 999: "terminal-002" sorts before
  // "terminal-010", while "terminal-10" would sort before "terminal-2".
  char b[32];
  std::snprintf(b, sizeof b, "terminal-%03d", index);
  return b;
}

// Joins links whose threads have ended (closed TCP connections).
void ReapFinished(Core& core) {
  // Finished links are moved out under the lock and joined after it is released, so a join does
  // not hold up others that need links_mu.
  std::vector<std::shared_ptr<detail::Link>> done;
  {
    std::lock_guard<std::mutex> lock(core.links_mu);
    for (auto it = core.links.begin(); it != core.links.end();) {
      if ((*it)->Finished()) {
        done.push_back(std::move(*it));
        it = core.links.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& l : done) l->Join();
}

void AcceptLoop(Core& core) {
  // Ids start at 1 because connection 0 selects all connections when traffic is read back.
  int next_id = 1;
  for (;;) {
    std::unique_ptr<plat::TcpStream> stream = core.listener.Accept();
    if (!stream) break;
    if (core.stopping.load()) break;
    if (plat::MonotonicMs() < core.refuse_until_ms.load()) {
      core.Log("tcp: connection closed, the terminal is restarting");
      continue;  // the stream closes as it goes out of scope
    }
    // Ended connections are collected only when a new one is accepted, so until then they stay in
    // the list.
    ReapFinished(core);
    auto link = std::make_shared<detail::TcpLink>(core, next_id++, std::move(stream));
    {
      std::lock_guard<std::mutex> lock(core.links_mu);
      // A stop seen here ends the loop before the link is listed or started; it is then destroyed
      // with this scope.
      if (core.stopping.load()) break;
      core.links.push_back(link);
    }
    link->Start();
  }
}

}  // namespace

TerminalSimulator::TerminalSimulator(SimulatorOptions options)
    : core_(std::make_shared<Core>(*this, std::move(options))) {}

TerminalSimulator::~TerminalSimulator() { Stop(); }

bool TerminalSimulator::Start() {
  Core& c = *core_;
  // A second Start while running does nothing and reports success. The flag is set before the
  // setup because Stop returns at once without it, and the failure paths below rely on Stop to
  // clean up.
  if (c.started.exchange(true)) return true;
  const SimulatorOptions& o = c.options();
  c.stopping = false;
  if (o.tcp) {
    if (!c.listener.Listen(o.tcp_host, o.tcp_port)) {
      c.Log("cannot listen on " + o.tcp_host + ":" + std::to_string(o.tcp_port));
      Stop();
      return false;
    }
    c.tcp_port = c.listener.Port();
    c.Log("listening on " + o.tcp_host + ":" + std::to_string(c.tcp_port.load()));
  }
  if (!o.hid_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.hid_dir, ec);
    for (int i = 0; i < o.hid_devices; ++i) {
      std::unique_ptr<plat::SimHidDevice> device =
          plat::AttachSimHidDevice(o.hid_dir, kTerminalVendorId, kTerminalProductId, InstanceName(i));
      if (!device) {
        c.Log("cannot attach a simulated HID device in " + o.hid_dir);
        Stop();
        return false;
      }
      // HID link ids are the device indexes from 0, which is why a negative number selects all
      // devices in HidReports.
      auto link = std::make_shared<detail::HidLink>(c, i, std::move(device));
      {
        std::lock_guard<std::mutex> lock(c.links_mu);
        c.links.push_back(link);
      }
      link->Start();
    }
  }
  // Started last, so the HID links are in place before a TCP connection is taken. The thread
  // refers to the core by reference; Stop joins it before the core can go.
  if (o.tcp) c.accept_thread = std::thread([&c] { AcceptLoop(c); });
  return true;
}

void TerminalSimulator::Stop() {
  Core& c = *core_;
  if (!c.started.load()) return;
  // The order matters: the flag is set before waiters wake and look at it, and closing the
  // listener ends the pending accept. The accept thread is joined before the list is taken, so no
  // link can be added afterwards.
  c.stopping = true;
  c.cv.notify_all();
  c.listener.Close();
  if (c.accept_thread.joinable()) c.accept_thread.join();
  std::vector<std::shared_ptr<detail::Link>> links;
  {
    std::lock_guard<std::mutex> lock(c.links_mu);
    links.swap(c.links);
  }
  // All links are told to stop before any is joined, so they wind down side by side instead of one
  // after another.
  for (auto& l : links) l->Shutdown();
  for (auto& l : links) l->Join();
  links.clear();  // detaches the HID devices
  c.started = false;
}

std::uint16_t TerminalSimulator::tcp_port() const { return core_->tcp_port.load(); }

int TerminalSimulator::restart_ms() const { return core_->options().restart_ms; }

void TerminalSimulator::RefuseConnectionsFor(int ms) {
  // With the clock at 5000, a call with 2000 refuses connections up to 6999 and accepts from 7000.
  // Zero or less lifts a running refusal.
  core_->refuse_until_ms.store(ms > 0 ? plat::MonotonicMs() + ms : 0);
}
std::string TerminalSimulator::hid_dir() const { return core_->options().hid_dir; }

TerminalInfo TerminalSimulator::info() const { return core_->info(); }
void TerminalSimulator::set_info(const TerminalInfo& info) {
  core_->UpdateInfo([&](TerminalInfo& i) { i = info; });
}
void TerminalSimulator::UpdateInfo(const std::function<void(TerminalInfo&)>& change) {
  core_->UpdateInfo(change);
}

void TerminalSimulator::SetHandler(std::uint8_t tag, Handler handler) {
  core_->SetHandler(tag, std::move(handler));
}
void TerminalSimulator::ResetHandler(std::uint8_t tag) { core_->ResetHandler(tag); }
void TerminalSimulator::SetProfile(std::uint8_t tag, TagProfile profile) {
  core_->SetProfile(tag, std::move(profile));
}
TagProfile TerminalSimulator::profile(std::uint8_t tag) const { return core_->Profile(tag); }
void TerminalSimulator::SetChunkAnswers(std::uint8_t tag, ChunkAnswerRule rule) {
  // Only the chunk rule changes and the rest of the tag's profile stays, whereas SetProfile
  // replaces it whole.
  core_->EditProfile(tag, [&rule](TagProfile& p) { p.chunk_rule = std::move(rule); });
}
void TerminalSimulator::SetSignatureHandler(const ReportSignature& command, Handler handler) {
  core_->SetSignatureHandler(command, std::move(handler));
}
void TerminalSimulator::SetBadCrcPolicy(BadCrcPolicy policy) { core_->set_bad_crc(policy); }
void TerminalSimulator::SetCustomerDelay(int ms) { core_->set_customer_delay_ms(ms); }

bool TerminalSimulator::WaitUntilCustomerWaiting(int timeout_ms, int count) {
  Core& c = *core_;
  std::unique_lock<std::mutex> lock(c.mu);
  // A negative timeout counts as zero, so the condition is still checked once. The result is
  // whether enough customers were waiting when the wait ended.
  return c.cv.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                       [&] { return c.customers_waiting >= count; });
}

int TerminalSimulator::ReleaseCustomer(std::string input) {
  Core& c = *core_;
  int waiting;
  {
    std::lock_guard<std::mutex> lock(c.mu);
    // The count is read and the generation and input are changed under one lock, so a waiter
    // cannot see the new generation with the old input. The result is how many were waiting at
    // that moment.
    waiting = c.customers_waiting;
    ++c.release_generation;
    c.release_input = std::move(input);
  }
  c.cv.notify_all();
  return waiting;
}

std::vector<Request> TerminalSimulator::Requests() const { return core_->journal().Requests(); }
std::size_t TerminalSimulator::RequestCount(std::uint8_t tag) const {
  return core_->journal().RequestCount(tag);
}
bool TerminalSimulator::WaitForRequest(std::uint8_t tag, int timeout_ms, std::size_t count) {
  return core_->journal().WaitForRequest(tag, timeout_ms, count);
}
std::vector<TrafficRecord> TerminalSimulator::Traffic() const { return core_->journal().Traffic(); }

namespace {

// Joins the bytes in journal order, without marks between records. With connection 0 the bytes of
// different connections may interleave.
std::vector<std::uint8_t> TcpBytes(const std::vector<TrafficRecord>& traffic,
                                   TrafficRecord::Direction d, int connection) {
  std::vector<std::uint8_t> out;
  for (const TrafficRecord& r : traffic) {
    if (r.direction == d && r.transport == Transport::kTcp &&
        (connection == 0 || r.link == connection)) {
      out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
  }
  return out;
}

// Unlike the TCP bytes, each record stays a separate entry, so report boundaries are kept.
std::vector<std::vector<std::uint8_t>> HidReports(const std::vector<TrafficRecord>& traffic,
                                                  TrafficRecord::Direction d, int device) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const TrafficRecord& r : traffic) {
    if (r.direction == d && r.transport == Transport::kHid && (device < 0 || r.link == device)) {
      out.push_back(r.bytes);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> TerminalSimulator::TcpReceived(int connection) const {
  return TcpBytes(Traffic(), TrafficRecord::Direction::kFromPc, connection);
}
std::vector<std::uint8_t> TerminalSimulator::TcpSent(int connection) const {
  return TcpBytes(Traffic(), TrafficRecord::Direction::kToPc, connection);
}
std::vector<std::vector<std::uint8_t>> TerminalSimulator::HidReceived(int device) const {
  return HidReports(Traffic(), TrafficRecord::Direction::kFromPc, device);
}
std::size_t TerminalSimulator::FlowAcksReceived() const { return core_->journal().FlowAcks(); }
std::vector<std::string> TerminalSimulator::LogLines() const { return core_->journal().LogLines(); }
bool TerminalSimulator::LogContains(std::string_view text) const {
  return core_->journal().LogContains(text);
}
bool TerminalSimulator::WaitForLog(std::string_view text, int timeout_ms) const {
  return core_->journal().WaitForLog(text, timeout_ms);
}
void TerminalSimulator::ClearRecords() { core_->journal().Clear(); }
void TerminalSimulator::Log(std::string_view line) { core_->Log(line); }

std::shared_ptr<void> TerminalSimulator::StateSlot(
    std::type_index type, const std::function<std::shared_ptr<void>()>& make) {
  return core_->StateSlot(type, make);
}

}  // namespace kvq::sim
