// The receiving link operations.
#include <algorithm>
#include <cstring>

#include "devicelink/crc16.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/split_reply.h"
#include "session_internal.h"

namespace kvq {
namespace {

constexpr std::uint32_t kHidMaxSecondLength = 0x3E7FFFFF;  // M < 0x3E800000

// The most a checked TCP receive reads before it checks what it read: small
// enough to stay in the cache, large enough that the reads stay few (slices
// of 64 KiB made the receive a third slower than one read of everything).
constexpr std::size_t kCrcSlice = 1024 * 1024;

std::uint16_t StoredCrc(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

int DeviceSession::ReceiveTag() {
  ReceiveScope receive(*this);
  bool failed = false;
  const int t = ReceiveTagOnLink(&failed);
  return receive.Finish(t, failed);
}

// The tag as a signed value; a failed read gives its code with *failed set
// (a tag byte may read as any negative code).
int DeviceSession::ReceiveTagOnLink(bool* failed) {
  if (is_tcp()) {
    TcpEndpoint::ReadingScope reading(tcp_);
    const int t = tcp_.ReadTag();
    *failed = t == kTagReadFailed;
    return t;
  }
  HidReadingScope reading(*this);
  if (const int rc = hid_.ReadReport(); rc != kOk) {
    *failed = rc != kErrStop;
    return rc;
  }
  return static_cast<std::int8_t>(hid_.input_data()[0]);
}

int DeviceSession::ReceiveFrame(std::uint8_t expected_tag, bool check_crc, bool acknowledge_flow) {
  ReceiveScope receive(*this);
  StartReceive();
  if (is_tcp()) return receive.Done(ReceiveFrameTcp(expected_tag, check_crc));
  return receive.Done(ReceiveFrameHid(expected_tag, check_crc, acknowledge_flow));
}

int DeviceSession::ReceiveSplitReply(std::uint8_t expected_tag, bool acknowledge_flow) {
  ReceiveScope receive(*this);
  StartReceive();
  const int rc = is_tcp() ? ReceiveSplitTcp(expected_tag) : ReceiveSplitHid(expected_tag, acknowledge_flow);
  if (rc != kOk) return receive.Done(rc);
  // Items that do not fit in N mean the terminal meant a longer reply than
  // it declared: the rest of it is still coming, and must not be read as the
  // next command's answer.
  SplitReplyView items;
  if (!ParseSplitReply(reply_.data(), reply_.size(), reply_second_length_, &items)) {
    log_.Text(logtext::kLengthError);
    FreeReply();
    return receive.Done(kErrBadData);
  }
  return receive.Done(kOk);
}

// Over TCP the special tags stand alone; any other unexpected tag leaves the
// stream at an unknown place (the receive drops the connection).
static int UnexpectedTcpTag(TransactionLog& log, std::uint8_t t, bool* stands_alone) {
  if (t == tag::kError) log.Text(logtext::kDeviceError);
  const int special = SpecialTagResult(t);
  *stands_alone = special != kOk;
  return special != kOk ? special : kErrProtocol;
}

// Reads the tag and the length of a TCP reply. kOk with *length between
// min_length and the largest reply; otherwise the receive's result code. A
// terminal that went away or did not answer in time is -5.
static int ReadTcpReplyHeader(TcpEndpoint& tcp, TransactionLog& log, std::uint8_t expected_tag,
                              std::uint32_t min_length, std::uint32_t* length, bool* stands_alone) {
  const int t = tcp.ReadTag();
  if (t == kTagReadFailed) {
    log.Text(logtext::kReceiveError);
    return kErrReceive;
  }
  tcp.forget_last_length();
  const auto t8 = static_cast<std::uint8_t>(t);
  if (t8 != expected_tag) return UnexpectedTcpTag(log, t8, stands_alone);
  if (!tcp.ReadLength(length)) {
    log.Text(logtext::kReceiveError);
    return kErrReceive;
  }
  if (*length < min_length || *length > kTcpMaxReplyLength) {
    log.Text(logtext::kLengthError);
    tcp.Close();
    return kErrProtocol;
  }
  return kOk;
}

int DeviceSession::ReceiveFrameTcp(std::uint8_t expected_tag, bool check_crc) {
  TcpEndpoint::ReadingScope reading(tcp_);
  std::uint32_t length = 0;
  const int header = ReadTcpReplyHeader(tcp_, log_, expected_tag, 1, &length, &special_reply_);
  if (header != kOk) return header;
  const std::size_t total = kHeaderSize + static_cast<std::size_t>(length) + kCrcSize;
  if (!AllocateReply(total)) {
    tcp_.Close();
    return kErrBadData;
  }
  reply_[0] = expected_tag;
  PutLe32(reply_.data() + 1, length);
  if (!check_crc) {
    if (!tcp_.ReadExact(reply_.data() + kHeaderSize, length)) {
      log_.Text(logtext::kPayloadReadFailed);
      FreeReply();
      return kErrReceive;
    }
    reply_length_ = length;
    return kOk;
  }
  // Payload and CRC straight into the reply buffer. The CRC follows the
  // payload as it arrives, a slice at a time while the slice is still in the
  // cache: a pass over the whole reply afterwards would read it all again
  // from memory, which costs a quarter of the receive on a large reply.
  std::uint8_t* const crc_at = reply_.data() + kHeaderSize + length;
  std::uint8_t* have = reply_.data() + kHeaderSize;
  std::uint8_t* const end = crc_at + kCrcSize;
  const std::uint8_t* checked = reply_.data();
  std::uint16_t crc = 0xFFFF;
  while (have < end) {
    // A slice ends where the payload ends, so a reply cut short in its CRC
    // is told apart from one cut short in its payload.
    const std::size_t want = std::min<std::size_t>(have < crc_at ? crc_at - have : end - have, kCrcSlice);
    if (!tcp_.ReadExact(have, want)) {
      log_.Text(have < crc_at ? logtext::kPayloadReadFailed : logtext::kCrcReadFailed);
      FreeReply();
      return kErrReceive;
    }
    have += want;
    const std::uint8_t* until = std::min<const std::uint8_t*>(have, crc_at);
    crc = Crc16Modbus(checked, static_cast<std::size_t>(until - checked), crc);
    checked = until;
  }
  reply_length_ = length;
  const bool match = StoredCrc(crc_at) == crc;
  crc_at[0] = crc_at[1] = 0;
  if (!match) {
    log_.Text(logtext::kCrcMismatch);
    FreeReply();
    return kErrProtocol;
  }
  return kOk;
}

void DeviceSession::LogErrorReply(const std::uint8_t* report, bool log_head) {
  const char* payload = reinterpret_cast<const char*>(report + kHeaderSize);
  if (log_head) log_.Bytes(payload, 100);
  const std::size_t len = std::min<std::size_t>(GetLe32(report + 1), kHidReportPayload);
  JsonMessage json;
  if (json.Parse(payload, len) && json.Has("ErrorMsg")) log_.Bytes(payload, len);
}

// The first report of the reply is in the input buffer. Copies it and reads
// further reports until `total` bytes are in the reply buffer, acknowledging
// every 50th report when asked.
int DeviceSession::GatherReports(std::size_t total, bool acknowledge_flow) {
  std::uint8_t* dst = reply_.data();
  std::size_t have = std::min(total, kHidDataSize);
  std::memcpy(dst, hid_.input_data(), have);
  if (have == total) return kOk;
  std::size_t reports = 1;
  while (have < total) {
    if (const int rc = hid_.ReadReport(); rc != kOk) return rc;
    ++reports;
    if (acknowledge_flow && reports % kFlowAckInterval == 0) {
      if (const int rc = hid_.WriteData(kFlowAck, sizeof kFlowAck); rc != kOk) return rc;
    }
    const std::size_t n = std::min(total - have, kHidDataSize);
    std::memcpy(dst + have, hid_.input_data(), n);
    have += n;
  }
  log_.Text(logtext::kReceiveDone);
  return kOk;
}

int DeviceSession::ReceiveFrameHid(std::uint8_t expected_tag, bool check_crc, bool acknowledge_flow) {
  HidReadingScope reading(*this);
  if (const int rc = hid_.ReadReport(); rc != kOk) return rc;
  const std::uint8_t* first = hid_.input_data();
  const std::uint8_t t = first[0];
  log_.Printf("接收的类型为%d", static_cast<int>(static_cast<std::int8_t>(t)));
  if (t != expected_tag) {
    if (t == tag::kError) LogErrorReply(first, true);
    const int special = SpecialTagResult(t);
    special_reply_ = special != kOk;
    return special != kOk ? special : kErrProtocol;
  }
  const std::uint32_t length = GetLe32(first + 1);
  log_.Printf("接收长度为%d", static_cast<int>(length));
  if (length < 1 || length > kHidMaxReplyLength) return kErrProtocol;
  const std::size_t total = kHeaderSize + static_cast<std::size_t>(length) + kCrcSize;
  if (!AllocateReply(total)) return kErrBadData;
  if (const int rc = GatherReports(total, acknowledge_flow); rc != kOk) {
    FreeReply();
    return rc;
  }
  reply_length_ = length;
  std::uint8_t* crc_at = reply_.data() + kHeaderSize + length;
  if (!check_crc) {
    // Whatever stood at the CRC position, the payload ends in two zeros.
    crc_at[0] = crc_at[1] = 0;
    return kOk;
  }
  const std::uint16_t received = StoredCrc(crc_at);
  const bool match = Crc16Modbus(reply_.data(), kHeaderSize + length) == received;
  crc_at[0] = crc_at[1] = 0;
  if (!match) {
    log_.Printf("%s%d", logtext::kCrcMismatch, static_cast<int>(received));
    FreeReply();
    return kErrProtocol;
  }
  return kOk;
}

int DeviceSession::ReceiveSplitTcp(std::uint8_t expected_tag) {
  TcpEndpoint::ReadingScope reading(tcp_);
  // N covers the second header (tag and M) and everything behind it.
  std::uint32_t total_length = 0;
  const int header = ReadTcpReplyHeader(tcp_, log_, expected_tag, 5, &total_length, &special_reply_);
  if (header != kOk) return header;
  if (!AllocateReply(kHeaderSize + static_cast<std::size_t>(total_length) + kCrcSize)) {
    tcp_.Close();
    return kErrBadData;
  }
  reply_[0] = expected_tag;
  PutLe32(reply_.data() + 1, total_length);
  if (!tcp_.ReadExact(reply_.data() + 5, 5)) {
    log_.Text(logtext::kPayloadReadFailed);
    FreeReply();
    return kErrReceive;
  }
  const std::uint32_t second = GetLe32(reply_.data() + 6);
  log_.Printf("总长度为%d", static_cast<int>(total_length));
  log_.Printf("pdf文件接收长度为%d", static_cast<int>(second));
  if (!tcp_.ReadExact(reply_.data() + 10, total_length - 5)) {
    log_.Text(logtext::kPayloadReadFailed);
    FreeReply();
    return kErrReceive;
  }
  reply_length_ = total_length;
  reply_second_length_ = second;
  return kOk;
}

int DeviceSession::ReceiveSplitHid(std::uint8_t expected_tag, bool acknowledge_flow) {
  HidReadingScope reading(*this);
  if (const int rc = hid_.ReadReport(); rc != kOk) return rc;
  const std::uint8_t* first = hid_.input_data();
  const std::uint8_t t = first[0];
  if (t != expected_tag) {
    if (t == tag::kError) LogErrorReply(first, false);
    const int special = SpecialTagResult(t);
    special_reply_ = special != kOk;
    if (special != kOk) return special;
    log_.Text(logtext::kFirstReportBad);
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
  if (!AllocateReply(total + kCrcSize)) return kErrBadData;
  if (const int rc = GatherReports(total, acknowledge_flow); rc != kOk) {
    FreeReply();
    return rc;
  }
  reply_length_ = total_length;
  reply_second_length_ = second;
  return kOk;
}

}  // namespace kvq
