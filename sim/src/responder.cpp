/*
 * Turns a handler's calls into writes on its link. Each send first passes a gate that refuses once
 * the operation has ended, then sends any chunk answer still owed, then tells the link that the
 * handler has written; only after that does the reply itself go out. A cancel during a customer
 * wait is answered here and closes the gate for good. Link::Run flushes once more after the
 * handler, so a chunk answer goes out even if the handler sent nothing.
 */
#include "sim/responder.h"

#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/marker_channel.h"
#include "devicelink/split_reply.h"
#include "link.h"
#include "sim/terminal_simulator.h"

namespace kvq::sim {
namespace {

std::string Describe(std::uint8_t tag, const char* form, std::size_t bytes) {
  return "-> " + TagName(tag) + " (tag " + std::to_string(tag) + "), " + form + ", " +
         std::to_string(bytes) + " bytes";
}

}  // namespace

Responder::Responder(detail::Link& link, const Request& request,
                     std::optional<ChunkAnswer> pending_chunk)
    : link_(link), request_(request), pending_chunk_(std::move(pending_chunk)) {}

Responder::~Responder() = default;

Transport Responder::transport() const { return link_.transport(); }
int Responder::link() const { return link_.id(); }
TerminalSimulator& Responder::simulator() { return link_.core().owner(); }
TerminalInfo Responder::info() const { return link_.core().info(); }

void Responder::Log(std::string_view line) { link_.Log(line); }

// Shared by sending and waiting. The owed chunk answer must leave before anything else, because
// the PC reads it as the answer to its upload and would otherwise meet the reply first.
bool Responder::Begin() {
  if (ended_) {
    link_.Log("reply after the operation ended (cancelled) dropped");
    return false;
  }
  FlushChunkAnswer();
  return true;
}

bool Responder::BeginSend() {
  if (!Begin()) return false;
  // Marked before the bytes are written, since the PC may react as soon as they arrive. With
  // nothing queued and no customer wait, a cancel arriving after this mark is treated as an idle
  // one.
  link_.NoteHandlerSent();
  return true;
}

bool Responder::Write(std::string_view bytes, bool flow_ack) {
  return link_.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), flow_ack);
}

bool Responder::SendChecked(std::uint8_t tag, std::string_view payload, SendOptions options) {
  if (!BeginSend()) return false;
  std::vector<std::uint8_t> frame = EncodeCheckedFrame(tag, payload);
  link_.Log(Describe(tag, "checked frame", frame.size()));
  return Write(AsText(frame), options.flow_ack);
}

bool Responder::SendUnchecked(std::uint8_t tag, std::string_view payload, SendOptions options) {
  if (!BeginSend()) return false;
  std::vector<std::uint8_t> frame = EncodeBulkFrame(tag, payload);
  link_.Log(Describe(tag, "unchecked frame", frame.size()));
  return Write(AsText(frame), options.flow_ack);
}

bool Responder::SendSplitReply(std::uint8_t tag, std::string_view document,
                               std::string_view result_json,
                               std::optional<std::string_view> attachment, SendOptions options) {
  if (!BeginSend()) return false;
  std::vector<std::uint8_t> frame = EncodeSplitReply(tag, document, result_json, attachment);
  link_.Log(Describe(tag, "split reply", frame.size()));
  return Write(AsText(frame), options.flow_ack);
}

bool Responder::SendTag(std::uint8_t tag) {
  if (!BeginSend()) return false;
  link_.Log("-> " + TagName(tag) + " (tag " + std::to_string(tag) + ") alone");
  return link_.Write(&tag, 1, false);
}

bool Responder::SendError(std::string_view error_msg) {
  if (!BeginSend()) return false;
  // The text travels only over HID. Over TCP, or with an empty text, the reply is the single tag
  // byte and the text is neither sent nor logged by this method.
  if (transport() == Transport::kHid && !error_msg.empty()) {
    JsonMessage m;
    m.AddString("ErrorMsg", error_msg);
    std::vector<std::uint8_t> frame = EncodeCheckedFrame(tag::kError, m.ToText());
    link_.Log("-> error reply (tag 249): " + std::string(error_msg));
    return Write(AsText(frame), false);
  }
  link_.Log("-> error reply (tag 249) alone");
  const std::uint8_t t = tag::kError;
  return link_.Write(&t, 1, false);
}

bool Responder::SendRefusal() { return SendTag(tag::kRefused); }
bool Responder::SendStop() { return SendTag(tag::kStop); }

bool Responder::SendCancelled() {
  const bool ok = SendTag(tag::kCancel);
  // Set only after the tag is sent, because BeginSend would refuse the cancel answer itself. From
  // here on each later reply is dropped and logged.
  ended_ = true;
  return ok;
}

bool Responder::SendRaw(std::string_view bytes, SendOptions options) {
  if (!BeginSend()) return false;
  link_.Log("-> " + std::to_string(bytes.size()) + " raw bytes");
  return Write(bytes, options.flow_ack);
}

std::shared_ptr<ReportStream> Responder::OpenReportStream() {
  if (transport() != Transport::kHid) return nullptr;
  return link_.OpenReportStream();
}

bool Responder::SendRawReport(std::string_view data_bytes) {
  // The transport is tested first, so a call over TCP returns false without flushing the chunk
  // answer or marking the handler as having written.
  if (transport() != Transport::kHid || !BeginSend()) return false;
  link_.Log("-> raw report");
  return link_.WriteReport(reinterpret_cast<const std::uint8_t*>(data_bytes.data()),
                           std::min(data_bytes.size(), kHidDataSize));
}

bool Responder::SendSignatureMessage(const ReportSignature& signature, std::uint8_t command,
                                     std::string_view payload) {
  if (transport() != Transport::kHid || !BeginSend()) return false;
  std::vector<ReportData> reports = BuildSignatureReports(signature, command, payload);
  link_.Log("-> signature message, command " + std::to_string(command) + ", " +
            std::to_string(payload.size()) + " bytes in " + std::to_string(reports.size()) +
            " reports");
  for (const ReportData& r : reports) {
    // Stops at the first failed report, so on false the PC may hold only the beginning of the
    // message.
    if (!link_.WriteReport(r.data(), r.size())) return false;
  }
  return true;
}

bool Responder::SendStopAnswer() {
  if (transport() != Transport::kHid || !BeginSend()) return false;
  // The payload is empty and only the first report is sent, which relies on the builder returning
  // at least one report even then.
  std::vector<ReportData> reports = BuildSignatureReports(sig::kStopAnswer, 0, {});
  link_.Log("-> stop answer report");
  return link_.WriteReport(reports.front().data(), reports.front().size());
}

void Responder::DropConnectionAfter(std::size_t bytes) { link_.DropAfter(bytes); }

void Responder::CloseConnection() {
  if (transport() == Transport::kTcp) link_.Log("closing the connection");
  link_.CloseNow();
}

// A negative delay waits without limit, and 0 proceeds at once unless a cancel or a closed link is
// found first. On kCancelled the PC has already been answered, so the handler should just return.
Customer Responder::WaitForCustomer(int auto_proceed_ms) {
  Customer c;
  // Uses Begin and not BeginSend because waiting writes no reply: the operation must still count
  // as unanswered. After an earlier cancel it reports kClosed without waiting.
  if (!Begin()) {
    c.outcome = Customer::Outcome::kClosed;
    return c;
  }
  if (auto_proceed_ms == kDefaultCustomerDelay) auto_proceed_ms = link_.core().customer_delay_ms();
  link_.Log(auto_proceed_ms >= 0
                ? "waiting for the customer (" + std::to_string(auto_proceed_ms) + " ms)"
                : std::string("waiting for the customer"));
  c.outcome = link_.WaitCustomer(auto_proceed_ms, &c.input);
  switch (c.outcome) {
    case Customer::Outcome::kProceed:
      link_.Log("the customer finished");
      break;
    case Customer::Outcome::kCancelled:
      // The link clears its own flag when it hands over the cancel, so it is remembered here;
      // otherwise cancel_requested would turn false again.
      cancelled_ = true;
      link_.Log("cancelled by the PC");
      SendCancelled();
      break;
    case Customer::Outcome::kClosed:
      link_.Log("link closed while waiting for the customer");
      break;
  }
  return c;
}

bool Responder::cancel_requested() const { return cancelled_ || link_.cancel_requested(); }

// Nothing is sent yet. The new answer replaces the pending one and leaves with the next reply, the
// next customer wait or the flush after the handler.
void Responder::SetChunkAnswer(ChunkAnswer answer) { pending_chunk_ = std::move(answer); }

bool Responder::AnswerChunk(ChunkAnswer answer) {
  // Dropped first, so that a later flush does not answer the same chunk a second time.
  pending_chunk_.reset();
  if (ended_) return false;
  link_.NoteHandlerSent();
  return link_.SendChunkAnswer(answer, request_);
}

// With nothing pending, later flushes return true and send nothing, so the PC gets no answer to
// this chunk.
void Responder::SkipChunkAnswer() { pending_chunk_.reset(); }

bool Responder::FlushChunkAnswer() {
  if (!pending_chunk_) return true;
  ChunkAnswer a = std::move(*pending_chunk_);
  // Emptied before sending, so repeated flushes send the answer once, even if the write fails.
  // After a cancel it is discarded unsent.
  pending_chunk_.reset();
  if (ended_) return false;
  link_.NoteHandlerSent();
  return link_.SendChunkAnswer(a, request_);
}

}  // namespace kvq::sim
