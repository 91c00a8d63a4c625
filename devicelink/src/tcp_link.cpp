// The TCP link: frames as they are, one send each; replies read byte-exact
// from the connection.
#include "devicelink/tcp_link.h"

#include <algorithm>

#include "common/result_codes.h"
#include "devicelink/crc16.h"
#include "devicelink/device_session.h"
#include "session_internal.h"

namespace kvq {
namespace {

// The most a checked receive reads before it checks what it read: small
// enough to stay in the cache, large enough that the reads stay few (slices
// of 64 KiB made the receive a third slower than one read of everything).
constexpr std::size_t kCrcSlice = 1024 * 1024;

// The terminal update's pacing: the payload in pieces of 1 MiB, each answered
// with one byte; the last answer is 0x0A.
constexpr std::size_t kUpdatePieceSize = 1024 * 1024;
constexpr std::uint8_t kUpdateDone = 0x0A;

// One byte of the terminal's answer, with the reading flag set while it waits.
bool ReadAnswerByte(TcpEndpoint& tcp, std::uint8_t* byte) {
  TcpEndpoint::ReadingScope reading(tcp);
  return tcp.ReadExact(byte, 1);
}

}  // namespace

bool TcpLink::Connect() {
  const TerminalAddress a = ReadTerminalAddress(session_.config_path());
  // A port outside 1..65535 cannot be reached.
  if (a.port <= 0 || a.port > 65535) return false;
  return tcp_.Connect(a.ip, static_cast<std::uint16_t>(a.port));
}

int TcpLink::Send(const FrameBuffer& frame) { return tcp_.Send(frame.data(), frame.size()) ? kOk : kErrSend; }

int TcpLink::SendFrame(std::uint8_t t, FrameBuffer& frame) {
  frame.SealChecked(t);
  return Send(frame);
}

int TcpLink::SendShortFrame(std::uint8_t t, FrameBuffer& frame) {
  frame.SealChecked(t);
  return Send(frame);
}

int TcpLink::SendBulkFrame(std::uint8_t t, FrameBuffer& frame) {
  frame.SealBulk(t);
  return Send(frame);
}

// One send: there are no steps to tell.
int TcpLink::SendBulkFrameWithProgress(std::uint8_t t, FrameBuffer& frame, int /*reports_per_answer*/,
                                       const TransferProgress& /*progress*/) {
  frame.SealBulk(t);
  return Send(frame);
}

// The header alone, then the payload in pieces, each answered with one byte.
int TcpLink::SendUpdate(const FrameBuffer& frame, const TransferProgress& progress) {
  if (!tcp_.Send(frame.data(), kHeaderSize)) return kErrSend;
  const std::uint8_t* payload = frame.data() + kHeaderSize;
  const std::size_t length = frame.size() - kHeaderSize;
  std::size_t sent = 0;
  while (sent < length) {
    const std::size_t n = std::min(length - sent, kUpdatePieceSize);
    if (!tcp_.Send(payload + sent, n)) return kErrSend;
    sent += n;
    std::uint8_t answer = 0;
    if (!ReadAnswerByte(tcp_, &answer)) return kErrReceive;
    if (progress) progress(sent + kHeaderSize, length + kHeaderSize);
  }
  std::uint8_t done = 0;
  if (!ReadAnswerByte(tcp_, &done)) return kErrProtocol;
  return done == kUpdateDone ? kOk : kErrProtocol;
}

int TcpLink::WriteTag(std::uint8_t t) { return tcp_.Send(&t, 1) ? kOk : kErrSend; }

// The terminal answers a bare tag over TCP as a reply of its own.
int TcpLink::SendBareTag(std::uint8_t t) { return WriteTag(t); }

int TcpLink::ReceiveTag(bool* failed) {
  TcpEndpoint::ReadingScope reading(tcp_);
  const int t = tcp_.ReadTag();
  *failed = t == kTagReadFailed;
  return t;
}

int TcpLink::ReceiveAnswerTag(std::uint8_t expected, bool* failed) {
  const int t = ReceiveTag(failed);
  return !*failed && t == expected ? kOk : kErrProtocol;
}

// Over TCP the special tags stand alone; any other unexpected tag leaves the
// stream at an unknown place (the receive drops the connection). The link
// check takes a reply of any tag and logs what it reads.
int TcpLink::ReadReplyHeader(std::optional<std::uint8_t> expected_tag, std::uint32_t min_length,
                             std::uint8_t* tag_read, std::uint32_t* length) {
  TransactionLog& log = session_.log_;
  const bool link_check = !expected_tag;
  const int t = tcp_.ReadTag();
  if (link_check) log.Printf("接收tag=%d", t);
  if (t == kTagReadFailed) {
    log.Text(logtext::kReceiveError);
    return kErrReceive;
  }
  const auto t8 = static_cast<std::uint8_t>(t);
  *tag_read = t8;
  if (expected_tag && t8 != *expected_tag) {
    if (t8 == tag::kError) log.Text(logtext::kDeviceError);
    const int special = SpecialTagResult(t8);
    session_.special_reply_ = special != kOk;
    return special != kOk ? special : kErrProtocol;
  }
  // A special tag stands alone on the wire: waiting for a length behind it
  // would hang until the terminal's next reply.
  if (const int special = SpecialTagResult(t8); link_check && special != kOk) return special;
  if (!tcp_.ReadLength(length)) {
    log.Text(link_check ? logtext::kPayloadReadFailed : logtext::kReceiveError);
    return kErrReceive;
  }
  if (link_check) log.Printf("接收lenth=%d", static_cast<int>(*length));
  if (*length < min_length || *length > kTcpMaxReplyLength) {
    log.Text(logtext::kLengthError);
    tcp_.Close();
    return kErrProtocol;
  }
  return kOk;
}

int TcpLink::StartReply(std::uint8_t t, std::uint32_t length) {
  if (!session_.AllocateReply(kHeaderSize + static_cast<std::size_t>(length) + kCrcSize)) {
    tcp_.Close();  // the payload behind the header would be read as the next reply
    return kErrBadData;
  }
  session_.reply_[0] = t;
  PutLe32(session_.reply_.data() + 1, length);
  return kOk;
}

bool TcpLink::ReadPayload(std::uint8_t* at, std::size_t n) {
  if (tcp_.ReadExact(at, n)) return true;
  session_.log_.Text(logtext::kPayloadReadFailed);
  session_.FreeReply();
  return false;
}

int TcpLink::ReceiveFrame(std::uint8_t expected_tag, bool check_crc, bool /*acknowledge_flow*/) {
  DeviceSession& s = session_;
  TcpEndpoint::ReadingScope reading(tcp_);
  std::uint32_t length = 0;
  std::uint8_t t = 0;
  const int header = ReadReplyHeader(expected_tag, 1, &t, &length);
  if (header != kOk) return header;
  if (const int rc = StartReply(expected_tag, length); rc != kOk) return rc;
  ReplyBuffer& reply = s.reply_;
  if (!check_crc) {
    if (!ReadPayload(reply.data() + kHeaderSize, length)) return kErrReceive;
    s.reply_length_ = length;
    return kOk;
  }
  // Payload and CRC straight into the reply buffer. The CRC follows the
  // payload as it arrives, a slice at a time while the slice is still in the
  // cache: a pass over the whole reply afterwards would read it all again
  // from memory, which costs a quarter of the receive on a large reply.
  std::uint8_t* const crc_at = reply.data() + kHeaderSize + length;
  std::uint8_t* have = reply.data() + kHeaderSize;
  std::uint8_t* const end = crc_at + kCrcSize;
  const std::uint8_t* checked = reply.data();
  std::uint16_t crc = 0xFFFF;
  while (have < end) {
    // A slice ends where the payload ends, so a reply cut short in its CRC
    // is told apart from one cut short in its payload.
    const std::size_t want = std::min<std::size_t>(have < crc_at ? crc_at - have : end - have, kCrcSlice);
    if (!tcp_.ReadExact(have, want)) {
      s.log_.Text(have < crc_at ? logtext::kPayloadReadFailed : logtext::kCrcReadFailed);
      s.FreeReply();
      return kErrReceive;
    }
    have += want;
    const std::uint8_t* until = std::min<const std::uint8_t*>(have, crc_at);
    crc = Crc16Modbus(checked, static_cast<std::size_t>(until - checked), crc);
    checked = until;
  }
  s.reply_length_ = length;
  const bool match = StoredCrc(crc_at) == crc;
  crc_at[0] = crc_at[1] = 0;
  if (!match) {
    s.log_.Text(logtext::kCrcMismatch);
    s.FreeReply();
    return kErrProtocol;
  }
  return kOk;
}

int TcpLink::ReceiveSplit(std::uint8_t expected_tag, bool /*acknowledge_flow*/) {
  DeviceSession& s = session_;
  TcpEndpoint::ReadingScope reading(tcp_);
  // N covers the second header (tag and M) and everything behind it.
  std::uint32_t total_length = 0;
  std::uint8_t t = 0;
  const int header = ReadReplyHeader(expected_tag, 5, &t, &total_length);
  if (header != kOk) return header;
  if (const int rc = StartReply(expected_tag, total_length); rc != kOk) return rc;
  ReplyBuffer& reply = s.reply_;
  if (!ReadPayload(reply.data() + 5, 5)) return kErrReceive;
  const std::uint32_t second = GetLe32(reply.data() + 6);
  s.log_.Printf("总长度为%d", static_cast<int>(total_length));
  s.log_.Printf("pdf文件接收长度为%d", static_cast<int>(second));
  if (!ReadPayload(reply.data() + 10, total_length - 5)) return kErrReceive;
  s.reply_length_ = total_length;
  s.reply_second_length_ = second;
  return kOk;
}

LinkInfo TcpLink::CheckLink() {
  DeviceSession& s = session_;
  LinkInfo info;
  // The terminal may still answer a cancel that the last exchange did not
  // wait for; a fresh connection leaves that answer behind.
  if (s.gate_->TakeUnansweredCancel()) tcp_.Close();
  if (!Connect()) {
    s.log_.Text(logtext::kConnectFailed);
    info.result = kErrUnreachable;
    return info;
  }
  FrameBuffer request = FrameBuffer::FromPayload(s.DateTimeRequest(), true);
  if (SendShortFrame(tag::kLinkCheck, request) != kOk) {
    s.log_.Text(logtext::kSendFailed);
    info.result = kErrReceive;
    return info;
  }

  TcpEndpoint::ReadingScope reading(tcp_);
  // The whole answer by one deadline: a terminal that drips it does not
  // hold the callers queued behind the check.
  ReadDeadline::Scope whole(tcp_.deadline(), s.link_wait_ms_.load());
  s.StartReceive();
  // The answer is a frame of any tag without a CRC.
  std::uint8_t t = 0;
  std::uint32_t length = 0;
  if (const int header = ReadReplyHeader(std::nullopt, 1, &t, &length); header != kOk) {
    info.result = header;
    return info;
  }
  if (const int rc = StartReply(t, length); rc != kOk) {
    info.result = rc;
    return info;
  }
  ReplyBuffer& reply = s.reply_;
  s.reply_length_ = length;
  if (!ReadPayload(reply.data() + kHeaderSize, length)) {
    info.result = kErrReceive;
    return info;
  }
  JsonMessage json;
  if (!json.Parse(s.reply_payload(), length)) {
    s.log_.Text(logtext::kJsonParseError);
    info.result = kErrProtocol;
    return info;
  }
  s.log_.Bytes(s.reply_payload(), length);
  TakeCommonInfo(json, &info);
  info.result = info.IsBusiness ? kErrProtocol : kOk;
  return info;
}

int TcpLink::WriteCancel() {
  session_.log_.Text("关闭接口.");
  return WriteTag(tag::kCancel);
}

int TcpLink::CancelIdle() {
  if (!Connect()) {
    session_.log_.Text(logtext::kConnectFailed);
    return kErrUnreachable;
  }
  if (const int rc = SendBareTag(tag::kCancel); rc != kOk) return rc;
  session_.log_.Text("关闭接口..");
  TcpEndpoint::ReadingScope reading(tcp_);
  return tcp_.ReadTag() == tag::kCancel ? kOk : kErrProtocol;
}

int TcpLink::cancel_grace_ms() const { return kCancelGraceTcpMs; }

std::optional<std::uint8_t> TcpLink::last_reply_tag() const {
  // A receive that failed to read forgets the connection, so a tag was read
  // when the connection is still there.
  if (!tcp_.IsConnected()) return std::nullopt;
  return static_cast<std::uint8_t>(tcp_.last_tag());
}

}  // namespace kvq
