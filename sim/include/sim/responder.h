// How a request handler answers the PC. One Responder per request; it writes
// on the link (TCP connection or simulated HID device) the request came from.
//
// Over HID a frame longer than one report is cut into 1024-byte reports (the
// bytes behind the meaningful part of the last report are zero). Over TCP the
// special tags (error, refusal, stop, cancelled) stand alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/request.h"
#include "sim/tag_profile.h"
#include "sim/terminal_info.h"

namespace kvq::sim {

class TerminalSimulator;

// Writes reports on one HID link from any thread (see OpenReportStream).
class ReportStream {
 public:
  virtual ~ReportStream() = default;
  // One report of 1024 data bytes. False once the link is closed.
  virtual bool WriteReport(const std::uint8_t* data) = 0;
  virtual bool closed() const = 0;
};

namespace detail {
class Link;
}

struct SendOptions {
  // HID: after every n-th report of the reply (n is the simulator's flow-ack
  // interval, 50 by default) wait for the PC's flow acknowledgement
  // (0x44, 0x01, 0x07) before sending more. Ignored over TCP.
  bool flow_ack = false;
};

// What the customer did while a handler waited for them.
struct Customer {
  enum class Outcome {
    kProceed,    // the customer finished (ReleaseCustomer, or the auto-proceed delay)
    kCancelled,  // the PC cancelled; the operation has been answered with tag 27
    kClosed,     // the connection went away or the simulator stops
  };
  Outcome outcome = Outcome::kProceed;
  std::string input;  // what ReleaseCustomer passed (empty after a delay)
  bool proceeded() const { return outcome == Outcome::kProceed; }
};

// Waits as the simulator's options say (SimulatorOptions::customer_delay_ms).
inline constexpr int kDefaultCustomerDelay = -2;
// Waits until ReleaseCustomer, a cancel or the end of the link.
inline constexpr int kWaitForever = -1;

class Responder {
 public:
  // Made by the simulator for each request.
  Responder(detail::Link& link, const Request& request, std::optional<ChunkAnswer> pending_chunk);
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  Transport transport() const;
  int link() const;
  TerminalSimulator& simulator();
  TerminalInfo info() const;  // current device information

  // --- frames. Each returns false when the link failed or the operation
  // already ended (cancelled). Payloads are bytes (see AsText()).
  // Checked frame: tag, length, payload, CRC.
  bool SendChecked(std::uint8_t tag, std::string_view payload, SendOptions options = {});
  // Unchecked (bulk) frame: tag, length, payload, no CRC.
  bool SendUnchecked(std::uint8_t tag, std::string_view payload, SendOptions options = {});
  // Split reply: document, result JSON and an optional attachment.
  bool SendSplitReply(std::uint8_t tag, std::string_view document, std::string_view result_json,
                      std::optional<std::string_view> attachment = {}, SendOptions options = {});
  // The tag alone: one byte over TCP, one report with the tag as its first
  // data byte over HID.
  bool SendTag(std::uint8_t tag);
  // 0xF9. Over HID with a message the report carries {"ErrorMsg":msg} in
  // checked-frame layout; over TCP the tag stands alone.
  bool SendError(std::string_view error_msg = {});
  bool SendRefusal();   // 0xFE
  bool SendStop();      // 0xF7
  bool SendCancelled();  // 0x1B; ends the operation

  // --- garbage and link faults.
  // Bytes as they are: TCP writes them; HID cuts them into reports.
  bool SendRaw(std::string_view bytes, SendOptions options = {});
  // HID: one report with these data bytes (at most 1024, the rest zero).
  // False over TCP.
  bool SendRawReport(std::string_view data_bytes);
  // HID: a message of the signature-command channel carrying `signature`, the
  // command byte and the payload (more reports when it does not fit), for
  // answers and for stray answer reports. False over TCP.
  bool SendSignatureMessage(const ReportSignature& signature, std::uint8_t command,
                            std::string_view payload = {});
  // HID: a writer of whole reports on this link that outlives the handler
  // (a camera channel streaming frames until the PC stops it). Its writes
  // fail once the link is gone. Null over TCP.
  std::shared_ptr<ReportStream> OpenReportStream();
  // HID: the stop answer report, which ends the PC's wait with -9.
  bool SendStopAnswer();
  // TCP: after `bytes` more bytes have been written, close the connection
  // (the rest of that write is lost). Ignored over HID.
  void DropConnectionAfter(std::size_t bytes);
  // TCP: close the connection now. Ignored over HID.
  void CloseConnection();

  // --- the customer. Blocks until ReleaseCustomer (or `auto_proceed_ms`
  // passed; kWaitForever: no limit), a cancel from the PC, or the end of the
  // link. On a cancel the operation is answered with tag 27 here and has
  // ended: the handler should return; later sends are refused.
  Customer WaitForCustomer(int auto_proceed_ms = kDefaultCustomerDelay);
  // Has the PC cancelled this operation (whether or not it was answered)?
  bool cancel_requested() const;
  bool ended() const { return ended_; }

  // --- per-chunk answers. When the PC reads an answer after the last report
  // of this request (TagProfile), that answer is held here: it goes out before
  // the handler's first reply or wait, or when the handler returns. A handler
  // may replace it, send it now, or drop it (for requests the PC sent with one
  // short write that expect no answer).
  bool chunk_answer_pending() const { return pending_chunk_.has_value(); }
  void SetChunkAnswer(ChunkAnswer answer);
  bool AnswerChunk(ChunkAnswer answer);  // send this answer now
  void SkipChunkAnswer();
  bool FlushChunkAnswer();  // send the held answer now (if any)

  // A line in the simulator's log.
  void Log(std::string_view line);

 private:
  bool Begin();      // flushes the held chunk answer; false once ended
  bool BeginSend();  // Begin, and notes that the handler answered
  bool Write(std::string_view bytes, bool flow_ack);

  detail::Link& link_;
  const Request& request_;
  std::optional<ChunkAnswer> pending_chunk_;
  bool ended_ = false;
  bool cancelled_ = false;
};

}  // namespace kvq::sim
