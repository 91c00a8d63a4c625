// The one device-link object of a control (or of the device library): link
// mode, both endpoints, the receive buffer, the transaction log and the
// per-session operation settings. Terminal operations take a DeviceSession and
// completion callbacks and know nothing of who hosts them.
//
// Ownership: hosts keep the session in a std::shared_ptr and every worker
// holds its own copy, so nothing a worker touches dangles when the host goes
// away; Abort() makes blocked reads return so workers end promptly.
//
// Threads: one exchange at a time uses the link. The link check claims it as
// an ExchangeToken before anything is sent; whoever holds the token (the
// method's thread, then the worker it was moved into) is the only one who
// sends and reads until it is released, and every other link check meanwhile
// refuses with -7. Cancel() is the one call made from another thread while an
// exchange is out; it goes to the holder. Mode, config path, settings, the log
// and the reading flags are safe from any thread; the receive buffer belongs
// to the holder.
//
// Links: the session owns a TCP link and a HID link (terminal_link.h) and
// each exchange uses one of them: the link of the mode, unless its method
// chose otherwise with UseLink() after its link check. The choice belongs to
// the exchange (a worker that carries the exchange on keeps it) and ends
// with it. Operations never ask which carrier they are on; where the
// terminal's two sides differ, they ask the link in use (link()).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/exchange.h"
#include "devicelink/hid_endpoint.h"
#include "devicelink/hid_link.h"
#include "devicelink/link_deadline.h"
#include "devicelink/packet.h"
#include "devicelink/tcp_endpoint.h"
#include "devicelink/tcp_link.h"
#include "devicelink/terminal_link.h"
#include "devicelink/transaction_log.h"
#include "devicelink/worker_set.h"

namespace kvq {

inline constexpr int kModeTcp = 1;  // any other value: USB HID

// Where the TCP terminal is when config.ini does not say.
inline constexpr const char* kDefaultTerminalIp = "192.168.0.106";
inline constexpr int kDefaultTerminalPort = 5050;

// The terminal address of the network edition: section "网络版" of config.ini,
// keys "ip" (up to 99 bytes) and "port", with the defaults above. Read again
// for every link check and cancel.
struct TerminalAddress {
  std::string ip;
  int port = kDefaultTerminalPort;
};
TerminalAddress ReadTerminalAddress(std::string_view config_path);
// Stores the port where the next link check reads it (the control has no
// method for it). False when config.ini cannot be written.
bool WriteTerminalPort(std::string_view config_path, int port);

// Which link an exchange uses (DeviceSession::UseLink).
enum class LinkUse {
  kMode,     // the mode's link
  kUsbOnly,  // the HID link, opened afresh whatever the mode (-3 when not attached)
  // The HID link, opened afresh only in USB mode: in network mode it stays
  // closed and its writes fail (-4).
  kUsbAsInMode,
  // The mode's link, once the HID device has been opened afresh whatever the
  // mode (-3 when not attached): requests either side of the terminal serves,
  // but only while its USB side is attached.
  kModeWithUsbAttached,
};

struct LinkInfo {
  int result = 0;
  bool IsBusiness = false;
  std::string deviceSerial;
  std::string versionNbr;
  std::string model;
  std::string produce;
  int CameraStatus = 0;   // USB HID only
  int isSaveVideo = 0;    // USB HID only
  int isOpenCamera = 0;   // USB HID only
};

// Settings every operation of the session may read; initial values as the
// terminal expects them. Guarded by the session's settings mutex.
struct SessionSettings {
  int LineWidth = 5;
  int SignSetting = 0;
  int IsSnap = 0;
  int SignOption = 0;
  std::string photoAttributes;
  std::string AllSignPeople;
  // Signing settings that every signing request carries (see control/ops/signature.h).
  int SignImgType = 0;
  int FPWidth = 0;
  int SignWidth = 0;
  std::string FPLocation;
  std::string SignBoard;
  int Offset = 0;
  int SignNum = 0;
  int SignType = 0;
  std::string SignVoiceStr;
  int jsonType = 0;       // 1 for the one extended request that asked for it
  int score = 80;        // face comparison threshold
  int degree = 0;         // camera rotation the face check asks for (KVQ_SetDegree)
  int IsAutoCut = 0;      // automatic document cut (KVQ_SetIsAutoCut)
  int idImageSetting = 0;  // set to 205 by the control at creation
};

class DeviceSession {
 public:
  // nullptr: the process's default HID bus.
  explicit DeviceSession(plat::HidBus* bus = nullptr);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // --- link mode and configuration
  int mode() const { return mode_.load(); }
  void set_mode(int mode) { mode_.store(mode); }
  std::string config_path() const;
  void set_config_path(std::string gbk_path);

  TransactionLog& log() { return log_; }
  // LogText: the program's own line; LogBytes: a request, reply or result,
  // which the log keeps only as its summary.
  void LogText(std::string_view gbk_text) { log_.Text(gbk_text); }
  void LogBytes(const void* bytes, std::size_t n) { log_.Bytes(bytes, n); }

  // The link of the exchange that is out (or of the mode when none chose).
  TerminalLink& link();
  // The two links and their carriers, for tests and tools that drive one
  // directly; operations go through link().
  TcpLink& tcp_link() { return tcp_link_; }
  HidLink& hid_link() { return hid_link_; }
  TcpEndpoint& tcp() { return tcp_link_.endpoint(); }
  HidEndpoint& hid() { return hid_link_.endpoint(); }
  plat::HidBus* hid_bus() const { return bus_; }
  // Terminals attached on USB (with the terminal's IDs), and whether the
  // bound one is, in any mode.
  int UsbTerminalCount() { return hid().Count(); }
  bool UsbTerminalAttached() { return hid().Present(); }

  // --- link check and cancel
  // The link check of an exchange. An empty `exchange` is claimed first
  // (busy: -7 with the busy log line, nothing sent); the caller keeps it for
  // the rest of the exchange and releases it by letting it go.
  LinkInfo CheckLink(ExchangeToken& exchange);
  // A link check that is an exchange of its own (device information).
  LinkInfo CheckLink();
  // The start of an operation's exchange: the link check of the mode, then
  // UseLink(use). 0 or the error code.
  [[nodiscard]] int OpenExchange(ExchangeToken& exchange, LinkUse use = LinkUse::kMode);
  // Claims the exchange without a link check, for exchanges that do not
  // begin with one (the file update, the template channel). Empty while
  // another exchange is out (the busy line is logged).
  ExchangeToken ClaimExchange();
  // Chooses the link of the exchange that is out (by its holder, after the
  // link check) and makes it ready: over USB HID the session's endpoint is
  // opened afresh so that no stale input report is read as the answer (-3
  // when the terminal is not attached); the TCP connection is kept.
  [[nodiscard]] int UseLink(LinkUse use);
  // Sends the cancel request to the exchange that is out, or as an exchange
  // of its own when none is. Waits for the cancelled exchange to end (bounded)
  // and never reads from a link another exchange reads. When the terminal
  // does not answer the cancel in time, the exchange's link is cut: its
  // receive ends as cancelled (27) and the next exchange connects or opens
  // afresh.
  [[nodiscard]] int Cancel();
  // Is a receive waiting for the terminal on the link in use?
  bool IsReading() const;
  // Is an exchange out (claimed, or a receive waiting)?
  bool busy() const { return gate_->busy() || hid_link_.busy(); }
  // Waits until no exchange is out; false after `timeout_ms`.
  bool WaitIdle(int timeout_ms) { return gate_->WaitIdle(timeout_ms); }

  // --- workers
  // Starts an operation's worker owned by this session, with the exchange
  // its method claimed (see WorkerSet::Start). False when no thread starts.
  // Without a time-out of its operation's own, the worker waits for the
  // customer at most the customer wait.
  bool StartWorker(ExchangeToken exchange, std::function<void(ExchangeToken&)> body);
  std::size_t running_workers() const { return workers_->running(); }
  // Marks the HID link busy for an exchange that does not go through the
  // receive operations (the file update), so other operations get -7.
  void SetHidReading(bool on) { hid_link_.set_busy(on); }
  // The session's one asynchronous file update: taken by the method that
  // starts it, given back by its worker at the end. False while one runs.
  bool TryBeginUpdate() { return !update_running_.exchange(true); }
  void EndUpdate() { update_running_.store(false); }

  // A short-lived HID endpoint of its own (link check, cancel, progress
  // sender, the signature-command channel), known to the session while it
  // lives so that Abort() ends a read blocked on it. One that carries the
  // exchange's own answer (`of_exchange`: the link check, the idle cancel)
  // is cut by a cancel that got no answer, as the session's endpoint is.
  class TemporaryEndpoint {
   public:
    explicit TemporaryEndpoint(DeviceSession& s, bool of_exchange = false)
        : session_(s), ep_(s.bus_), of_exchange_(of_exchange) {
      ep_.Initialise();
      ep_.deadline().set_fallback_ms(s.timings().link_wait_ms);
      session_.Register(&ep_, of_exchange_);
    }
    ~TemporaryEndpoint() {
      session_.Unregister(&ep_);
      ep_.Close();
    }
    TemporaryEndpoint(const TemporaryEndpoint&) = delete;
    TemporaryEndpoint& operator=(const TemporaryEndpoint&) = delete;
    HidEndpoint& get() { return ep_; }
    // False when the terminal is not attached or the session was aborted.
    bool Open() { return !session_.aborted() && ep_.Open(); }

   private:
    DeviceSession& session_;
    HidEndpoint ep_;
    bool of_exchange_;
  };

  // --- link operations on the link in use (0, 27 or a negative code; see
  // terminal_link.h)
  [[nodiscard]] int SendFrame(std::uint8_t tag, FrameBuffer& frame) { return link().SendFrame(tag, frame); }
  [[nodiscard]] int SendShortFrame(std::uint8_t tag, FrameBuffer& frame) {
    return link().SendShortFrame(tag, frame);
  }
  [[nodiscard]] int SendBulkFrame(std::uint8_t tag, FrameBuffer& frame) {
    return link().SendBulkFrame(tag, frame);
  }
  [[nodiscard]] int SendBulkFrameWithProgress(std::uint8_t tag, FrameBuffer& frame, int reports_per_answer,
                                              const TransferProgress& progress = {}) {
    return link().SendBulkFrameWithProgress(tag, frame, reports_per_answer, progress);
  }
  // The terminal update: the frame sealed as a bulk frame with `tag`, sent
  // with the update's own pacing.
  [[nodiscard]] int SendUpdate(std::uint8_t tag, FrameBuffer& frame, const TransferProgress& progress);
  // The tag alone; no answer is read.
  [[nodiscard]] int WriteTag(std::uint8_t tag) { return link().WriteTag(tag); }
  // The tag alone, and over USB HID its one answer report.
  [[nodiscard]] int SendBareTag(std::uint8_t tag) { return link().SendBareTag(tag); }
  // `read_failed`, when given, tells a failed read from a tag that reads as
  // a negative code.
  [[nodiscard]] int ReceiveTag(bool* read_failed = nullptr);
  [[nodiscard]] int ReceiveFrame(std::uint8_t expected_tag, bool check_crc, bool acknowledge_flow);
  [[nodiscard]] int ReceiveSplitReply(std::uint8_t expected_tag, bool acknowledge_flow);
  // A one-tag answer (see TerminalLink::ReceiveAnswerTag).
  [[nodiscard]] int ReceiveAnswerTag(std::uint8_t expected_tag);

  // --- the receive buffer: the last reply exactly as it arrived (tag, length,
  // payload), followed by two bytes that are zero after a receive (the CRC
  // position of a checked reply is zeroed once checked), so the payload is
  // NUL-terminated. Empty after a failed receive. Valid until the next receive.
  const std::uint8_t* reply() const { return reply_.data(); }
  std::size_t reply_size() const { return reply_.size(); }
  const char* reply_payload() const {
    return reply_.size() > kHeaderSize ? reinterpret_cast<const char*>(reply_.data() + kHeaderSize) : "";
  }
  std::uint8_t reply_tag() const { return reply_.empty() ? 0 : reply_[0]; }
  std::uint32_t reply_length() const { return reply_length_; }          // L, or N of a split reply
  std::uint32_t reply_second_length() const { return reply_second_length_; }  // M of a split reply
  // Takes the receive buffer (avoids copying multi-MB replies).
  ReplyBuffer TakeReply();
  void FreeReply();

  // Replies that would need more than `bytes` of memory are refused with -10
  // (as when the memory cannot be had) instead of being allocated.
  void set_reply_memory_limit(std::size_t bytes) { reply_limit_.store(bytes); }

  // --- deadlines
  LinkTimings timings() const;
  void set_timings(const LinkTimings& timings);
  // The exchange that is out waits for its replies `timeout_seconds` (the
  // time-out its request gave the terminal) plus the reply margin, each
  // reply as a whole. Nothing for a time-out <= 0. Only the holder calls it;
  // the next exchange starts without it.
  void ExpectReplyWithin(int timeout_seconds);

  // --- operation settings
  SessionSettings settings() const;
  void UpdateSettings(const std::function<void(SessionSettings&)>& change);

  // Ends blocked reads on both transports and on temporary HID endpoints,
  // makes later link checks fail (-3) and joins the workers (bounded): the
  // host is going away.
  void Abort();
  bool aborted() const { return aborted_.load(); }

 private:
  friend class TcpLink;
  friend class HidLink;
  class ReceiveScope;
  void Register(HidEndpoint* ep, bool of_exchange);
  void Unregister(HidEndpoint* ep);
  // Makes every read of the exchange that is out fail (under the gate).
  void CutLinkForCancel();

  // The link the mode selects.
  TerminalLink& mode_link();
  int ReceiveWaitMs();
  // After a receive: a failed one drops the link (and counts as cancelled
  // when a cancel was asked for); the result the caller sees.
  int AfterReceive(int result, bool failed);
  std::string DateTimeRequest() const;

  bool AllocateReply(std::size_t n);
  void StartReceive();

  std::atomic<int> mode_{0};
  mutable std::mutex config_mutex_;
  std::string config_path_;
  plat::HidBus* bus_;
  TcpLink tcp_link_{*this};
  HidLink hid_link_;
  TransactionLog log_;
  std::atomic<bool> update_running_{false};
  std::atomic<bool> aborted_{false};
  std::mutex temporaries_mutex_;
  std::vector<HidEndpoint*> temporaries_;
  std::vector<HidEndpoint*> exchange_temporaries_;
  ReplyBuffer reply_;
  std::uint32_t reply_length_ = 0;
  std::uint32_t reply_second_length_ = 0;
  std::atomic<std::size_t> reply_limit_{std::numeric_limits<std::size_t>::max()};
  bool special_reply_ = false;  // the last receive got a tag that stands alone
  std::atomic<int> link_wait_ms_{kLinkWaitMs};
  std::atomic<int> reply_margin_ms_{kReplyMarginMs};
  std::atomic<int> customer_wait_ms_{kCustomerWaitMs};
  std::atomic<int> exchange_wait_ms_{0};  // 0: the link wait
  mutable std::mutex settings_mutex_;
  SessionSettings settings_;
  std::shared_ptr<ExchangeGate> gate_ = std::make_shared<ExchangeGate>();
  std::shared_ptr<WorkerSet> workers_ = std::make_shared<WorkerSet>();
};

}  // namespace kvq
