// The USB HID link: frames cut into 1024-byte reports, replies gathered
// report by report.
#include "devicelink/hid_link.h"

#include <algorithm>
#include <cstring>

#include "common/result_codes.h"
#include "devicelink/crc16.h"
#include "devicelink/device_session.h"
#include "session_internal.h"

namespace kvq {
namespace {

constexpr std::uint32_t kHidMaxSecondLength = 0x3E7FFFFF;  // M < 0x3E800000

}  // namespace

// After each report one answer is read. An answer with the request's tag
// that holds "isSucceed" and "ErrorMsg" with "isSucceed" not true stops the
// transfer.
int HidLink::SendReportsWithAnswers(std::uint8_t t, const FrameBuffer& frame) {
  // A frame of 2500 bytes goes out as 1024, 1024 and 452 bytes, the last followed by 572 zeros,
  // with an answer read after each.
  const std::uint8_t* at = frame.data();
  std::size_t left = frame.size();
  while (left > 0) {
    const std::size_t n = std::min(left, kHidDataSize);
    std::uint8_t* out = hid_.output_data();
    std::memcpy(out, at, n);
    // Bytes behind the meaningful part of the last report are zeroed.
    if (n < kHidDataSize) std::memset(out + n, 0, kHidDataSize - n);
    if (const int rc = hid_.WriteReport(); rc != kOk) return rc;
    at += n;
    left -= n;
    if (const int rc = hid_.ReadReport(); rc != kOk) return rc;
    const std::uint8_t* answer = hid_.input_data();
    if (answer[0] != t) continue;
    // The length comes from the terminal, so it is capped at what one report holds; the parser
    // then stays within the input buffer.
    const std::size_t len = std::min<std::size_t>(GetLe32(answer + 1), kHidReportPayload);
    const char* payload = reinterpret_cast<const char*>(answer + kHeaderSize);
    JsonMessage json;
    // GetBool is true only for a JSON true, so an isSucceed of 1 or "true" counts as a failure
    // here.
    if (json.Parse(payload, len) && json.Has("isSucceed") && json.Has("ErrorMsg") &&
        !json.GetBool("isSucceed")) {
      session_.log_.Bytes(payload, len);
      return kErrProtocol;
    }
  }
  return kOk;
}

int HidLink::SendFrame(std::uint8_t t, FrameBuffer& frame) {
  frame.SealChecked(t);
  return SendReportsWithAnswers(t, frame);
}

int HidLink::SendShortFrame(std::uint8_t t, FrameBuffer& frame) {
  frame.SealChecked(t);
  // One report holds at most 1017 payload bytes; cutting a longer frame
  // would send a packet the terminal cannot complete.
  if (frame.payload_size() > kHidMaxShortPayload) return kErrInvalidArg;
  // WriteData fills the rest of the report with zeros; no answer is read here, that is left to the
  // caller.
  return hid_.WriteData(frame.data(), frame.size());
}

int HidLink::SendBulkFrame(std::uint8_t t, FrameBuffer& frame) {
  frame.SealBulk(t);
  return SendReportsWithAnswers(t, frame);
}

// On an endpoint of its own, so the transfer's reports do not mix with the
// session endpoint's input.
int HidLink::SendBulkFrameWithProgress(std::uint8_t t, FrameBuffer& frame, int reports_per_answer,
                                       const TransferProgress& progress) {
  frame.SealBulk(t);
  DeviceSession::TemporaryEndpoint own(session_);
  if (!own.Open()) return kErrUnreachable;
  HidEndpoint& ep = own.get();
  const std::uint8_t* at = frame.data();
  const std::size_t total = frame.size();
  std::size_t sent = 0;
  long long reports = 0;
  while (sent < total) {
    const std::size_t n = std::min(total - sent, kHidDataSize);
    if (const int rc = ep.WriteData(at + sent, n); rc != kOk) return rc;
    sent += n;
    ++reports;
    // With 3, answers are read after reports 3, 6 and so on, and a transfer of 7 reports ends
    // without a last read; 0 or less reads none. The answer's content is not looked at, only
    // whether ReadReport succeeds.
    if (reports_per_answer > 0 && reports % reports_per_answer == 0) {
      if (const int rc = ep.ReadReport(); rc != kOk) return rc;
    }
    // Both figures are raised by kCrcSize, so a 2500-byte frame is first reported as 1026 of 2502
    // and last as 2502 of 2502.
    if (progress) progress(sent + kCrcSize, total + kCrcSize);
  }
  return kOk;
}

// 1024-byte reports on the session's endpoint, opened afresh, one answer
// report read after each.
int HidLink::SendUpdate(const FrameBuffer& frame, const TransferProgress& progress) {
  if (const int rc = OpenAfresh(); rc != kOk) return rc;
  const std::size_t total = frame.size();
  std::size_t sent = 0;
  while (sent < total) {
    const std::size_t n = std::min(total - sent, kHidDataSize);
    if (const int rc = hid_.WriteData(frame.data() + sent, n); rc != kOk) return rc;
    sent += n;
    if (const int rc = hid_.ReadReport(); rc != kOk) return rc;
    if (progress) progress(sent, total);
  }
  return kOk;
}

int HidLink::WriteTag(std::uint8_t t) { return hid_.WriteData(&t, 1); }

int HidLink::SendBareTag(std::uint8_t t) {
  if (const int rc = WriteTag(t); rc != kOk) return rc;
  ReadingScope reading(*this);
  return hid_.ReadReport();
}

// `failed` separates a broken read from a stop answer: both return an error code, but kErrStop
// leaves it false.
int HidLink::ReadAnswerReport(bool* failed) {
  ReadingScope reading(*this);
  const int rc = hid_.ReadReport();
  *failed = rc != kOk && rc != kErrStop;
  return rc;
}

int HidLink::ReceiveTag(bool* failed) {
  if (const int rc = ReadAnswerReport(failed); rc != kOk) return rc;
  // The tag comes back as a signed byte, so 0xFF gives -1 and may look like an error code;
  // `failed` tells whether the read itself went wrong.
  return static_cast<std::int8_t>(hid_.input_data()[0]);
}

int HidLink::ReceiveAnswerTag(std::uint8_t expected, bool* failed) {
  if (const int rc = ReadAnswerReport(failed); rc != kOk) return rc;
  return hid_.input_data()[0] == expected ? kOk : kErrProtocol;
}

void HidLink::LogErrorReply(const std::uint8_t* report, bool log_head) {
  const char* payload = reinterpret_cast<const char*>(report + kHeaderSize);
  if (log_head) session_.log_.Bytes(payload, 100);
  const std::size_t len = std::min<std::size_t>(GetLe32(report + 1), kHidReportPayload);
  JsonMessage json;
  if (json.Parse(payload, len) && json.Has("ErrorMsg")) session_.log_.Bytes(payload, len);
}

// Acknowledges every 50th report when asked.
int HidLink::GatherReports(std::size_t total, bool acknowledge_flow) {
  // Expects the first report still in the input buffer and a reply_ of at least `total` bytes. For
  // 2500 bytes it copies 1024 from that report, then reads two more for 1024 and 452.
  std::uint8_t* dst = session_.reply_.data();
  std::size_t have = std::min(total, kHidDataSize);
  std::memcpy(dst, hid_.input_data(), have);
  if (have == total) return kOk;
  std::size_t reports = 1;
  while (have < total) {
    if (const int rc = hid_.ReadReport(); rc != kOk) return rc;
    ++reports;
    // `reports` includes the first one, read by the caller, so the first acknowledgement follows
    // the 49th read of this loop.
    if (acknowledge_flow && reports % kFlowAckInterval == 0) {
      // WriteData uses a buffer of its own, so the report just read is still there to be copied
      // below.
      if (const int rc = hid_.WriteData(kFlowAck, sizeof kFlowAck); rc != kOk) return rc;
    }
    const std::size_t n = std::min(total - have, kHidDataSize);
    std::memcpy(dst + have, hid_.input_data(), n);
    have += n;
  }
  session_.log_.Text(logtext::kReceiveDone);
  return kOk;
}

// On kOk reply_ holds header, payload and two zero bytes, and reply_length_ the payload's size; if
// gathering or the CRC check fails, the reply is freed.
int HidLink::ReceiveFrame(std::uint8_t expected_tag, bool check_crc, bool acknowledge_flow) {
  DeviceSession& s = session_;
  ReadingScope reading(*this);
  if (const int rc = hid_.ReadReport(); rc != kOk) return rc;
  // Points into the input buffer, which the next read overwrites, so tag and length are taken out
  // before GatherReports runs.
  const std::uint8_t* first = hid_.input_data();
  const std::uint8_t t = first[0];
  s.log_.Printf("接收的类型为%d", static_cast<int>(static_cast<std::int8_t>(t)));
  if (t != expected_tag) {
    if (t == tag::kError) LogErrorReply(first, true);
    const int special = SpecialTagResult(t);
    s.special_reply_ = special != kOk;
    return special != kOk ? special : kErrProtocol;
  }
  const std::uint32_t length = GetLe32(first + 1);
  s.log_.Printf("接收长度为%d", static_cast<int>(length));
  if (length < 1 || length > kHidMaxReplyLength) return kErrProtocol;
  // Header and CRC count towards the reports: a payload of 2000 bytes makes 5 + 2000 + 2 = 2007,
  // so two reports.
  const std::size_t total = kHeaderSize + static_cast<std::size_t>(length) + kCrcSize;
  if (!s.AllocateReply(total)) return kErrBadData;
  if (const int rc = GatherReports(total, acknowledge_flow); rc != kOk) {
    s.FreeReply();
    return rc;
  }
  s.reply_length_ = length;
  std::uint8_t* crc_at = s.reply_.data() + kHeaderSize + length;
  if (!check_crc) {
    // Whatever stood at the CRC position, the payload ends in two zeros.
    crc_at[0] = crc_at[1] = 0;
    return kOk;
  }
  // Read before the two bytes are zeroed; the CRC covers the header as well as the payload.
  const std::uint16_t received = StoredCrc(crc_at);
  const bool match = Crc16Modbus(s.reply_.data(), kHeaderSize + length) == received;
  crc_at[0] = crc_at[1] = 0;
  if (!match) {
    s.log_.Printf("%s%d", logtext::kCrcMismatch, static_cast<int>(received));
    s.FreeReply();
    return kErrProtocol;
  }
  return kOk;
}

// Takes a reply whose payload starts with a second header: the length N is at offset 1, the second
// tag at 5 and M at 6. No CRC is checked.
int HidLink::ReceiveSplit(std::uint8_t expected_tag, bool acknowledge_flow) {
  DeviceSession& s = session_;
  ReadingScope reading(*this);
  if (const int rc = hid_.ReadReport(); rc != kOk) return rc;
  const std::uint8_t* first = hid_.input_data();
  const std::uint8_t t = first[0];
  if (t != expected_tag) {
    if (t == tag::kError) LogErrorReply(first, false);
    const int special = SpecialTagResult(t);
    s.special_reply_ = special != kOk;
    if (special != kOk) return special;
    s.log_.Text(logtext::kFirstReportBad);
    return kErrProtocol;
  }
  const std::uint32_t total_length = GetLe32(first + 1);
  const std::uint32_t second = GetLe32(first + 6);
  // N covers the second header (tag and M), as over TCP.
  if (total_length < 5 || total_length > kHidMaxReplyLength || second < 1 ||
      second > kHidMaxSecondLength) {
    return kErrProtocol;
  }
  const std::size_t total = kHeaderSize + static_cast<std::size_t>(total_length);
  // Room for the CRC is allocated but not gathered: N = 1500 gives total = 1505, read as 1024 and
  // 481 bytes.
  if (!s.AllocateReply(total + kCrcSize)) return kErrBadData;
  if (const int rc = GatherReports(total, acknowledge_flow); rc != kOk) {
    s.FreeReply();
    return rc;
  }
  s.reply_length_ = total_length;
  s.reply_second_length_ = second;
  return kOk;
}

LinkInfo HidLink::CheckLink() {
  DeviceSession& s = session_;
  LinkInfo info;
  // The terminal may still answer a cancel that the last exchange did not
  // wait for, and that answer reaches every open reader: it is not this
  // check's reply.
  const bool cancel_answer_due = s.gate_->TakeUnansweredCancel();
  DeviceSession::TemporaryEndpoint temp(s, /*of_exchange=*/true);
  if (!temp.Open()) {
    info.result = kErrUnreachable;
    return info;
  }
  HidEndpoint& ep = temp.get();
  const std::string request = s.DateTimeRequest();
  const std::vector<std::uint8_t> frame = EncodeCheckedFrame(tag::kLinkCheck, request);
  if (const int rc = ep.WriteData(frame.data(), frame.size()); rc != kOk) {
    info.result = rc;
    return info;
  }
  // One deadline covers both reads, so skipping a late cancel answer does not lengthen the wait.
  ReadDeadline::Scope whole(ep.deadline(), s.link_wait_ms_.load());
  int rc = ep.ReadReport();
  // Only one report is skipped, and only if a cancel was left unanswered; a cancel tag with a
  // length other than 0 is kept as the reply.
  if (rc == kOk && cancel_answer_due && ep.input_data()[0] == tag::kCancel &&
      GetLe32(ep.input_data() + 1) == 0) {
    rc = ep.ReadReport();
  }
  if (rc != kOk) {
    info.result = rc;
    return info;
  }
  const std::uint8_t* data = ep.input_data();
  const std::size_t n = std::min<std::size_t>(GetLe32(data + 1), kHidReportPayload);
  const char* payload = reinterpret_cast<const char*>(data + kHeaderSize);
  s.log_.Bytes(payload, n);
  JsonMessage json;
  if (!json.Parse(payload, n)) {
    s.log_.Text(logtext::kJsonFormatError);
    info.result = kErrProtocol;
    return info;
  }
  TakeCommonInfo(json, &info);
  info.isSaveVideo = json.GetInt("isSaveVideo");
  info.CameraStatus = json.GetInt("CameraStatus");
  info.isOpenCamera = json.GetInt("isOpenCamera");
  // The fields stay filled even when IsBusiness turns the result into kErrProtocol.
  info.result = info.IsBusiness ? kErrProtocol : kOk;
  return info;
}

int HidLink::OpenAfresh() {
  // Open returns at once while handles are held, so without this the old ones would be kept.
  hid_.Close();
  return hid_.Open() ? kOk : kErrUnreachable;
}

int HidLink::PrepareOwnTransfer() {
  if (!hid_.Present()) return kErrUnreachable;
  // The transfer writes on an endpoint of its own: every input report also
  // reaches this one, which nobody would read while the transfer runs.
  hid_.Close();
  return kOk;
}

// Reads nothing itself; the answer goes to the receive under way or just starting, which is when
// the gate calls a cancel writer.
int HidLink::WriteCancel() { return WriteTag(tag::kCancel); }

// With no receive under way to take the answer, this reads it itself; a first answer with another
// tag gives kErrProtocol.
int HidLink::CancelIdle() {
  const std::uint8_t cancel = tag::kCancel;
  DeviceSession::TemporaryEndpoint temp(session_, /*of_exchange=*/true);
  if (!temp.Open()) return kErrUnreachable;
  HidEndpoint& ep = temp.get();
  if (const int rc = ep.WriteData(&cancel, 1); rc != kOk) return rc;
  if (const int rc = ep.ReadReport(); rc != kOk) return rc;
  return ep.input_data()[0] == tag::kCancel ? kOk : kErrProtocol;
}

int HidLink::cancel_grace_ms() const { return kCancelGraceHidMs; }

}  // namespace kvq
