#include "link.h"

#include <algorithm>
// Clocks and durations come with <condition_variable>: <chrono> itself does
// not compile with the GBK execution character set.
#include <cstdio>
#include <exception>
#include <vector>

#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/marker_channel.h"
#include "format.h"
#include "sim/marker_commands.h"

namespace kvq::sim::detail {
namespace {

std::string MakePrefix(Transport t, int id) {
  return std::string("[") + TransportName(t) + "#" + std::to_string(id) + "] ";
}

std::vector<std::uint8_t> ChunkAnswerFrame(std::uint8_t tag, bool succeed, const std::string& error_msg) {
  JsonMessage m;
  m.AddBool("isSucceed", succeed);
  m.AddString("ErrorMsg", error_msg);
  return EncodeCheckedFrame(tag, m.ToText());
}

// The success answer of every tag, made once: an upload reads one after
// each of its reports, and making it afresh each time was the larger part
// of the terminal's turn in that round trip.
const std::vector<std::uint8_t>& SuccessAnswerFrame(std::uint8_t tag) {
  static const std::vector<std::vector<std::uint8_t>> frames = [] {
    std::vector<std::vector<std::uint8_t>> all;
    all.reserve(256);
    for (int t = 0; t < 256; ++t) all.push_back(ChunkAnswerFrame(static_cast<std::uint8_t>(t), true, {}));
    return all;
  }();
  return frames[tag];
}

}  // namespace

Link::Link(Core& core, Transport transport, int id)
    : core_(core), transport_(transport), id_(id), prefix_(MakePrefix(transport, id)) {}

Link::~Link() = default;

void Link::Log(std::string_view line) { core_.Log(prefix_ + std::string(line)); }

bool Link::SendChunkAnswer(const ChunkAnswer& answer, const Request& request) {
  if (!answer.succeed) Log("-> failing chunk answer: " + answer.error_msg);
  if (!answer.raw.empty()) {
    if (transport_ == Transport::kTcp) return Write(answer.raw.data(), answer.raw.size(), false);
    return WriteReport(answer.raw.data(), std::min(answer.raw.size(), kHidDataSize));
  }
  if (transport_ == Transport::kTcp) {
    const std::uint8_t b = request.tag;
    return Write(&b, 1, false);
  }
  if (request.form == RequestForm::kSignature) {
    const SignatureCommandInfo* info = FindSignatureCommand(request.signature);
    const ReportSignature& s = info ? info->answer : request.signature;
    std::vector<ReportData> reports = BuildSignatureReports(s, request.tag, {});
    return WriteReport(reports.front().data(), reports.front().size());
  }
  if (answer.succeed && answer.error_msg.empty()) {
    const std::vector<std::uint8_t>& frame = SuccessAnswerFrame(request.tag);
    return Write(frame.data(), frame.size(), false);
  }
  const std::vector<std::uint8_t> frame = ChunkAnswerFrame(request.tag, answer.succeed, answer.error_msg);
  return Write(frame.data(), frame.size(), false);
}

void Link::Start() {
  reader_ = std::thread([this] {
    ReaderLoop();
    MarkClosed();
    ++finished_;
  });
  worker_ = std::thread([this] {
    WorkerLoop();
    ++finished_;
  });
}

void Link::Shutdown() {
  MarkClosed();
  Unblock();
}

void Link::Join() {
  if (reader_.joinable()) reader_.join();
  if (worker_.joinable()) worker_.join();
}

void Link::MarkClosed() {
  {
    std::lock_guard<std::mutex> lock(core_.mu);
    closed_ = true;
  }
  core_.cv.notify_all();
}

bool Link::closed() const {
  std::lock_guard<std::mutex> lock(core_.mu);
  return closed_;
}

void Link::Deliver(Request request, std::optional<ChunkAnswer> pending_chunk) {
  request.sequence = core_.NextSequence();
  request.transport = transport_;
  request.link = id_;
  if (request.form != RequestForm::kBare && !request.payload.empty() &&
      request.payload.front() == '{') {
    auto json = std::make_shared<JsonMessage>();
    if (json->Parse(request.text())) request.json = std::move(json);
  }
  Log("<- " + DescribeRequest(request));
  if (request.form == RequestForm::kChecked && !request.crc_ok) {
    char b[128];
    std::snprintf(b, sizeof b, "bad CRC from the PC: tag %d, received 0x%04x, computed 0x%04x",
                  request.tag, request.crc_received, request.crc_computed);
    Log(b);
  }
  core_.journal().AddRequest(request);
  // Decided as it arrives: a refused request never becomes the operation in
  // progress, so a cancel that follows is an idle one.
  if (transport_ == Transport::kTcp && RefuseOverTcp(request)) return;

  const bool is_cancel = request.form == RequestForm::kBare && request.tag == tag::kCancel;
  const bool at_once = !is_cancel && request.form != RequestForm::kSignature &&
                       !pending_chunk && core_.AnswersAtOnce(request.tag);
  bool handed_to_operation = false;
  bool run_here = false;
  {
    std::lock_guard<std::mutex> lock(core_.mu);
    // A cancel belongs to the operation in progress: one still queued, one
    // whose handler has not answered yet, or one waiting for the customer.
    // Once a handler has answered and waits for nothing, the PC's operation is
    // over and a cancel is an idle one, answered by its own handler.
    const bool in_progress =
        !queue_.empty() || (busy_ && (waiting_customer_ || !handler_sent_));
    if (is_cancel && in_progress) {
      cancel_requested_ = true;
      handed_to_operation = true;
    } else if (at_once && !in_progress && !busy_) {
      // Nothing is in progress and the answer waits for nothing: this thread
      // answers it itself. Handing it to the worker cost a thread switch on
      // every link check, and no cancel can come meanwhile that the answer
      // would not have ended anyway.
      busy_ = true;
      handler_sent_ = false;
      waiting_customer_ = false;
      run_here = true;
    } else {
      queue_.push_back(Item{std::move(request), std::move(pending_chunk)});
    }
  }
  if (run_here) {
    Item item{std::move(request), std::nullopt};
    Run(item);
    std::lock_guard<std::mutex> lock(core_.mu);
    busy_ = false;
    cancel_requested_ = false;
    return;
  }
  core_.cv.notify_all();
  if (handed_to_operation) Log("cancel while an operation runs: that operation is ended");
}

void Link::WorkerLoop() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(core_.mu);
      core_.cv.wait(lock, [&] { return !queue_.empty() || closed_ || core_.stopping.load(); });
      if (core_.stopping.load() || queue_.empty()) break;
      item = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      handler_sent_ = false;
      waiting_customer_ = false;
    }
    Run(item);
    {
      std::lock_guard<std::mutex> lock(core_.mu);
      busy_ = false;
      cancel_requested_ = false;  // a cancel the operation did not wait for has no effect
    }
  }
}

void Link::Run(Item& item) {
  const Request& q = item.request;
  if (q.form == RequestForm::kChecked && !q.crc_ok) {
    switch (core_.bad_crc()) {
      case BadCrcPolicy::kIgnore:
        Log("request with bad CRC ignored");
        return;
      case BadCrcPolicy::kAnswerError: {
        Responder r(*this, q, std::move(item.pending_chunk));
        if (r.chunk_answer_pending()) {
          r.AnswerChunk(ChunkAnswer::Failure("crc"));
        } else {
          r.SendError("crc");
        }
        return;
      }
      case BadCrcPolicy::kDispatch:
        break;
    }
  }
  const bool signature = q.form == RequestForm::kSignature;
  Handler h = signature ? core_.FindSignatureHandler(q.signature) : core_.FindHandler(q.tag);
  Responder r(*this, q, std::move(item.pending_chunk));
  try {
    if (h) {
      h(q, r);
    } else if (signature) {
      const SignatureCommandInfo* info = FindSignatureCommand(q.signature);
      char b[128];
      std::snprintf(b, sizeof b, "no handler for %s command 0x%02x: not answered",
                    info ? info->name : "signature", q.tag);
      Log(b);
    } else {
      AnswerUnsupported(q, r);
    }
  } catch (const std::exception& e) {
    Log(std::string("handler failed: ") + e.what());
  }
  r.FlushChunkAnswer();
}

bool Link::RefuseOverTcp(const Request& q) {
  const TagProfile profile = core_.Profile(q.tag);
  if (profile.tcp_side == TcpSide::kServed) return false;
  const bool answer = profile.tcp_side == TcpSide::kRefused;
  Log("refused: " + TagName(q.tag) + " (tag " + std::to_string(q.tag) +
      ") is taken only on USB; " + (answer ? "answered with the refusal tag" : "not answered"));
  if (answer) {
    const std::uint8_t b = tag::kRefused;
    Write(&b, 1, false);
  }
  return true;
}

Customer::Outcome Link::WaitCustomer(int auto_proceed_ms, std::string* input) {
  std::unique_lock<std::mutex> lock(core_.mu);
  const std::uint64_t generation = core_.release_generation;
  ++core_.customers_waiting;
  waiting_customer_ = true;
  core_.cv.notify_all();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(auto_proceed_ms, 0));
  Customer::Outcome outcome;
  for (;;) {
    if (cancel_requested_) {
      cancel_requested_ = false;
      outcome = Customer::Outcome::kCancelled;
      break;
    }
    if (closed_ || core_.stopping.load()) {
      outcome = Customer::Outcome::kClosed;
      break;
    }
    if (core_.release_generation != generation) {
      if (input) *input = core_.release_input;
      outcome = Customer::Outcome::kProceed;
      break;
    }
    if (auto_proceed_ms >= 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        outcome = Customer::Outcome::kProceed;
        break;
      }
      core_.cv.wait_until(lock, deadline);
    } else {
      core_.cv.wait(lock);
    }
  }
  --core_.customers_waiting;
  waiting_customer_ = false;
  return outcome;
}

void Link::NoteHandlerSent() {
  std::lock_guard<std::mutex> lock(core_.mu);
  handler_sent_ = true;
}

bool Link::cancel_requested() const {
  std::lock_guard<std::mutex> lock(core_.mu);
  return cancel_requested_;
}

void Link::OnFlowAck() {
  // Counted in the records first: the reply goes on as soon as the link's
  // count moves.
  core_.journal().AddFlowAck();
  {
    std::lock_guard<std::mutex> lock(core_.mu);
    ++flow_acks_;
  }
  core_.cv.notify_all();
}

std::uint64_t Link::flow_acks() const {
  std::lock_guard<std::mutex> lock(core_.mu);
  return flow_acks_;
}

bool Link::WaitFlowAcks(std::uint64_t target, int timeout_ms) {
  std::unique_lock<std::mutex> lock(core_.mu);
  core_.cv.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)), [&] {
    return flow_acks_ >= target || closed_ || core_.stopping.load();
  });
  return flow_acks_ >= target;
}

}  // namespace kvq::sim::detail
