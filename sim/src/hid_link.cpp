/*
 * Gathers HID reports into requests and splits answers into reports. ReaderLoop passes each report
 * to OnReport, which continues the frame in partial_ or the signature message in sig_partial_, or
 * starts a new request; at most one of the two is in progress. Complete requests go to Deliver.
 * Reassembly takes no lock, so OnReport must stay on one thread, whereas WriteReport locks because
 * other threads write too.
 */
#include "hid_link.h"

#include <algorithm>
#include <cstring>

#include "devicelink/crc16.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/marker_channel.h"
#include "platform/thread.h"

namespace kvq::sim::detail {
namespace {

// Limits only the reservation: a frame above 64 MiB is still gathered, with the vector growing as
// reports arrive.
constexpr std::size_t kFrameReserveLimit = 64u << 20;

}  // namespace

HidLink::HidLink(Core& core, int index, std::unique_ptr<plat::SimHidDevice> device)
    : Link(core, Transport::kHid, index), device_(std::move(device)) {}

HidLink::~HidLink() {
  // The reader must end while device_ still exists, since ReaderLoop uses it; a base class
  // destructor would run after the member is gone.
  Shutdown();
  Join();
}

// ReaderLoop waits in ReadOutput without a time limit and leaves on a negative result; closing the
// device is what ends that wait.
void HidLink::Unblock() { device_->Close(); }

namespace {

// Keeps the link (and so its device) alive while a stream writes; the writes
// fail once the simulator stopped the link.
class HidReportStream final : public ReportStream {
 public:
  explicit HidReportStream(std::shared_ptr<HidLink> link) : link_(std::move(link)) {}
  bool WriteReport(const std::uint8_t* data) override {
    // The caller's buffer must hold kHidDataSize bytes, as no length is passed to the stream.
    return !link_->closed() && link_->WriteReport(data, kHidDataSize);
  }
  bool closed() const override { return link_->closed(); }

 private:
  std::shared_ptr<HidLink> link_;
};

}  // namespace

std::shared_ptr<ReportStream> HidLink::OpenReportStream() {
  // Needs a link already owned by a shared_ptr, so this cannot be called from the constructor.
  return std::make_shared<HidReportStream>(shared_from_this());
}

bool HidLink::WriteReport(const std::uint8_t* data, std::size_t n) {
  std::uint8_t report[plat::kHidReportSize] = {0};
  // Byte 0 is the report number and stays 0; data starts at byte 1, and what a short piece leaves
  // over goes out as zeros.
  std::memcpy(report + 1, data, std::min(n, kHidDataSize));
  // Held over both the record and the send, so the journal shows reports in the order they went
  // out.
  std::lock_guard<std::mutex> lock(write_mu_);
  // Recorded before it goes out, so a test that has read it finds it recorded.
  core().journal().AddTraffic(TrafficRecord::Direction::kToPc, Transport::kHid, id(), report,
                              sizeof report);
  return device_->SendInput(report, sizeof report);
}

bool HidLink::Write(const std::uint8_t* data, std::size_t n, bool flow_ack) {
  // Rounds up, and even an empty answer sends one zero-filled report. One byte more than a full
  // report takes two.
  const std::size_t count = std::max<std::size_t>(1, (n + kHidDataSize - 1) / kHidDataSize);
  // A chunk answer waits for no acknowledgement: it takes none of the locks.
  const int interval = flow_ack ? core().flow_ack_interval() : 0;
  const int timeout_ms = flow_ack ? core().flow_ack_timeout_ms() : 0;
  // Read before the first report goes out, so acknowledgements that arrive during the sending
  // count.
  const std::uint64_t base = flow_ack ? flow_acks() : 0;
  std::uint64_t expected = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * kHidDataSize;
    if (!WriteReport(data + at, std::min(kHidDataSize, n - std::min(n, at)))) return false;
    // With an interval of 4 and 10 reports it waits after reports 4 and 8, for totals of base + 1
    // and base + 2. A timeout is logged and sending goes on; only a closed link or a failed write
    // ends it.
    if (flow_ack && interval > 0 && (i + 1) % static_cast<std::size_t>(interval) == 0) {
      ++expected;
      if (!WaitFlowAcks(base + expected, timeout_ms)) {
        if (closed()) return false;
        Log("no flow acknowledgement after report " + std::to_string(i + 1) + " of " +
            std::to_string(count) + "; going on");
      }
    }
  }
  return true;
}

void HidLink::ReaderLoop() {
  Log("attached: " + device_->Path());
  std::uint8_t report[plat::kHidReportSize + 1];
  for (;;) {
    const int n = device_->ReadOutput(report, sizeof report, -1);
    if (n < 0) break;
    // Nothing was read, and the n - 1 below would wrap around and copy old buffer contents.
    if (n == 0) continue;
    core().journal().AddTraffic(TrafficRecord::Direction::kFromPc, Transport::kHid, id(), report,
                                static_cast<std::size_t>(n));
    // Zeroed for each report, so a short one is padded with zeros and not with bytes of the
    // previous one.
    Data data{};
    const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(n) - 1, kHidDataSize);
    std::memcpy(data.data(), report + 1, len);
    OnReport(data);
  }
}

void HidLink::DropStale() {
  // Runs only when a report arrives, not on a timer: an unfinished request stays until the next
  // report, which is then treated as a new start if the pause exceeded the limit.
  const std::int64_t now = plat::MonotonicMs();
  const int limit = core().options().hid_reassembly_timeout_ms;
  if (partial_ && now - partial_->last_ms > limit) {
    Log("dropped an unfinished " + TagName(partial_->request.tag) + " request after " +
        std::to_string(partial_->index) + " of " + std::to_string(partial_->count) + " reports");
    partial_.reset();
  }
  if (sig_partial_ && now - sig_partial_->last_ms > limit) {
    Log("dropped an unfinished signature message after " + std::to_string(sig_partial_->index) +
        " of " + std::to_string(sig_partial_->count) + " reports");
    sig_partial_.reset();
  }
}

void HidLink::OnReport(const Data& data) {
  DropStale();
  // Continuation reports of a frame carry no marker, so while one is open each report counts as
  // its data, even if it looks like an acknowledgement or a signature command. This test must come
  // first.
  if (partial_) {
    ContinueFrame(data);
    return;
  }
  if (sig_partial_) {
    // Each report of a signature message repeats the command bytes, so a foreign report is noticed
    // here; it then falls through and is handled as a new message.
    if (HasSignature(data.data(), sig_partial_->info->command)) {
      ContinueSignature(data);
      return;
    }
    Log("signature message broken off by another report");
    sig_partial_.reset();
  }
  if (std::equal(std::begin(kFlowAck), std::end(kFlowAck), data.begin())) {
    Log("<- flow acknowledgement");
    OnFlowAck();
    return;
  }
  if (const SignatureCommandInfo* info = FindSignatureCommand(data.data())) {
    StartSignature(*info, data);
    return;
  }
  const std::uint8_t tag = data[0];
  const TagProfile profile = core().Profile(tag);
  // A tag whose profile says signature but which arrives without one is delivered as a bare
  // request. Bare requests are complete in one report.
  if (profile.form == RequestForm::kBare || profile.form == RequestForm::kSignature) {
    Request request;
    request.tag = tag;
    request.form = RequestForm::kBare;
    Deliver(std::move(request), std::nullopt);
    return;
  }
  StartFrame(data);
}

void HidLink::StartFrame(const Data& data) {
  const std::uint8_t tag = data[0];
  const std::uint32_t length = GetLe32(data.data() + 1);
  // Checked before any memory is reserved for the declared length.
  if (length > core().options().max_request_length) {
    Log("request " + TagName(tag) + " declares " + std::to_string(length) +
        " payload bytes, more than accepted; answered with the error reply");
    JsonMessage m;
    m.AddString("ErrorMsg", "length");
    std::vector<std::uint8_t> frame = EncodeCheckedFrame(tag::kError, m.ToText());
    // No waiting for flow acknowledgements: this runs on the reader thread, the one that would
    // have to receive them.
    Write(frame.data(), frame.size(), false);
    return;
  }
  Partial p;
  p.request.tag = tag;
  // Kept with the partial frame, so a profile changed meanwhile does not affect a request already
  // under way.
  p.profile = core().Profile(tag);
  p.request.form = p.profile.form;
  p.frame_size = kHeaderSize + length + (p.request.form == RequestForm::kChecked ? kCrcSize : 0);
  p.count = (p.frame_size + kHidDataSize - 1) / kHidDataSize;
  // Room for the whole declared frame up to a bound: a reservation is only
  // address space until reports fill it, and growing by copies would fault
  // in a large upload's pages twice. The bound keeps a declared length that
  // never comes from taking more than that.
  p.frame.reserve(std::min<std::size_t>(p.frame_size, kFrameReserveLimit));
  p.head.assign(data.begin(), data.end());
  partial_ = std::move(p);
  ContinueFrame(data);
}

void HidLink::ContinueFrame(const Data& data) {
  Partial& p = *partial_;
  // Takes only what the frame still lacks, so the padding of the last report never enters the
  // payload.
  const std::size_t take = std::min(kHidDataSize, p.frame_size - p.frame.size());
  p.frame.insert(p.frame.end(), data.begin(), data.begin() + take);
  p.last_ms = plat::MonotonicMs();
  const std::size_t index = p.index++;

  ChunkContext c{Transport::kHid, p.request.tag, index, p.count, p.frame.size(), p.frame_size,
                 &p.head};
  std::optional<ChunkAnswer> answer;
  // A chunk rule replaces the fixed interval entirely. Without one, hid_answer_every of 3 answers
  // reports 3, 6, 9 and so on.
  if (p.profile.chunk_rule) {
    answer = p.profile.chunk_rule(c);
  } else if (p.profile.hid_answer_every > 0 &&
             (index + 1) % static_cast<std::size_t>(p.profile.hid_answer_every) == 0) {
    answer = ChunkAnswer::Success();
  }

  if (p.index < p.count) {
    if (answer) {
      SendChunkAnswer(*answer, p.request);
      // The PC stops sending after a failing answer, and after the stop answer.
      const bool stop = answer->raw.size() >= kHidDataSize && HasSignature(answer->raw.data(), sig::kStopAnswer);
      if ((!answer->succeed && answer->raw.empty()) || stop) {
        Log("request " + TagName(p.request.tag) + " given up after report " +
            std::to_string(p.index) + " of " + std::to_string(p.count));
        partial_.reset();
      }
    }
    return;
  }

  Request request = std::move(p.request);
  const std::size_t length = p.frame_size - kHeaderSize -
                             (request.form == RequestForm::kChecked ? kCrcSize : 0);
  if (request.form == RequestForm::kChecked) {
    const std::uint8_t* crc = p.frame.data() + kHeaderSize + length;
    // The checksum follows the payload, low byte first: 0x34 0x12 reads as 0x1234. It covers
    // header and payload. A mismatch does not stop delivery; it is only noted in crc_ok.
    request.crc_received = static_cast<std::uint16_t>(crc[0] | (crc[1] << 8));
    request.crc_computed = Crc16Modbus(p.frame.data(), kHeaderSize + length);
    request.crc_ok = request.crc_received == request.crc_computed;
  }
  // The payload stays where it was gathered: a copy into fresh memory
  // faulted in every page of a large upload once more.
  p.frame.resize(kHeaderSize + length);
  p.frame.erase(p.frame.begin(), p.frame.begin() + kHeaderSize);
  request.payload = std::move(p.frame);
  partial_.reset();
  // The answer to the last report is not sent here but handed over with the request.
  Deliver(std::move(request), std::move(answer));
}

void HidLink::StartSignature(const SignatureCommandInfo& info, const Data& data) {
  SignaturePartial s;
  s.info = &info;
  s.request.form = RequestForm::kSignature;
  // Byte 5 holds the command, bytes 6 to 9 the length, low byte first, and the payload starts at
  // byte 10.
  s.request.tag = data[5];
  s.request.signature = info.command;
  s.length = GetLe32(data.data() + 6);
  if (s.length > core().options().max_request_length) {
    Log(std::string("signature message (") + info.name + ") declares " +
        std::to_string(s.length) + " bytes, more than accepted; ignored");
    return;
  }
  // A length up to kSignatureFirstPayload, including 0, needs one report; one byte more needs two.
  // The rest is divided by the larger step of later reports, rounded up.
  s.count = s.length <= kSignatureFirstPayload
                ? 1
                : 1 + (s.length - kSignatureFirstPayload + kSignatureMorePayload - 1) /
                          kSignatureMorePayload;
  // Reserves at most 1 MiB, so a large declared length alone takes no more.
  s.request.payload.reserve(std::min<std::size_t>(s.length, 1 << 20));
  const std::size_t take = std::min(s.length, kSignatureFirstPayload);
  s.request.payload.assign(data.begin() + 10, data.begin() + 10 + take);
  sig_partial_ = std::move(s);
  // Index 0 tells ContinueSignature that the first report's payload is already stored; it then
  // only counts the report and answers it.
  sig_partial_->index = 0;
  ContinueSignature(data);
}

void HidLink::ContinueSignature(const Data& data) {
  SignaturePartial& s = *sig_partial_;
  if (s.index > 0) {
    const std::size_t take = std::min(kSignatureMorePayload, s.length - s.request.payload.size());
    // Later reports have no length field, so their payload starts at byte 5, right after the
    // command bytes.
    s.request.payload.insert(s.request.payload.end(), data.begin() + 5, data.begin() + 5 + take);
  }
  s.last_ms = plat::MonotonicMs();
  ++s.index;
  std::optional<ChunkAnswer> answer;
  // Intermediate answers go out at once below; the last one travels with the request to Deliver,
  // as for frames.
  if (s.info->answer_each_report) answer = ChunkAnswer::Success();
  if (s.index < s.count) {
    if (answer) SendChunkAnswer(*answer, s.request);
    return;
  }
  Request request = std::move(s.request);
  sig_partial_.reset();
  Deliver(std::move(request), std::move(answer));
}

}  // namespace kvq::sim::detail
