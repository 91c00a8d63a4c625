// The link check every terminal operation starts with, and the cancel request.
#include <algorithm>
#include <string>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/request_time.h"
#include "platform/profile.h"
#include "session_internal.h"

namespace kvq {
namespace {

constexpr const char* kNetSection = "网络版";

void TakeCommonInfo(const JsonMessage& json, LinkInfo* info) {
  info->deviceSerial = json.GetString("deviceSerial");
  info->versionNbr = json.GetString("versionNbr");
  info->IsBusiness = json.GetBool("IsBusiness");
  info->model = json.GetString("model");
  info->produce = json.GetString("produce");
}

}  // namespace

TerminalAddress ReadTerminalAddress(std::string_view config_path) {
  TerminalAddress a;
  a.ip = plat::GetProfileString(kNetSection, "ip", kDefaultTerminalIp, 100, config_path);
  a.port = plat::GetProfileInt(kNetSection, "port", kDefaultTerminalPort, config_path);
  return a;
}

bool WriteTerminalPort(std::string_view config_path, int port) {
  return plat::WriteProfileString(kNetSection, "port", std::to_string(port), config_path);
}

bool DeviceSession::ConnectTcp() {
  const TerminalAddress a = ReadTerminalAddress(config_path());
  // A port outside 1..65535 cannot be reached.
  if (a.port <= 0 || a.port > 65535) return false;
  return tcp_.Connect(a.ip, static_cast<std::uint16_t>(a.port));
}

std::string DeviceSession::DateTimeRequest() const {
  JsonMessage json;
  AddLocalTime(json);
  return json.ToText();
}

LinkInfo DeviceSession::CheckLink() {
  ExchangeToken exchange;
  return CheckLink(exchange);
}

LinkInfo DeviceSession::CheckLink(ExchangeToken& exchange) {
  LinkInfo info;
  if (aborted()) {
    info.result = kErrUnreachable;
    return info;
  }
  if (!exchange) {
    // The file update holds the HID link without a receive of its own.
    if (!(hid_busy_.load() && !is_tcp())) exchange = gate_->TryClaim();
    if (!exchange) {
      log_.Text(logtext::kBusy);
      info.result = kErrProtocol;
      return info;
    }
    exchange_wait_ms_.store(0);
  }
  return is_tcp() ? CheckLinkTcp() : CheckLinkHid();
}

ExchangeToken DeviceSession::ClaimExchange() {
  ExchangeToken exchange;
  if (!aborted() && !(hid_busy_.load() && !is_tcp())) exchange = gate_->TryClaim();
  if (!exchange) log_.Text(logtext::kBusy);
  if (exchange) exchange_wait_ms_.store(0);
  return exchange;
}

int DeviceSession::OpenExchange(ExchangeToken& exchange) {
  const LinkInfo link = CheckLink(exchange);
  if (link.result != kOk) return link.result;
  return ReopenHidForOperation();
}

int DeviceSession::ReopenHidForOperation() {
  if (is_tcp()) return kOk;
  hid_.Close();
  return hid_.Open() ? kOk : kErrUnreachable;
}

LinkInfo DeviceSession::CheckLinkTcp() {
  LinkInfo info;
  // The terminal may still answer a cancel that the last exchange did not
  // wait for; a fresh connection leaves that answer behind.
  if (gate_->TakeUnansweredCancel()) tcp_.Close();
  if (!ConnectTcp()) {
    log_.Text(logtext::kConnectFailed);
    info.result = kErrUnreachable;
    return info;
  }
  FrameBuffer request = FrameBuffer::FromPayload(DateTimeRequest(), true);
  if (SendShortFrame(tag::kLinkCheck, request) != kOk) {
    log_.Text(logtext::kSendFailed);
    info.result = kErrReceive;
    return info;
  }

  TcpEndpoint::ReadingScope reading(tcp_);
  // The whole answer by one deadline: a terminal that drips it does not
  // hold the callers queued behind the check.
  ReadDeadline::Scope whole(tcp_.deadline(), link_wait_ms_.load());
  StartReceive();
  const int t = tcp_.ReadTag();
  log_.Printf("接收tag=%d", t);
  if (t == kTagReadFailed) {
    log_.Text(logtext::kReceiveError);
    info.result = kErrReceive;
    return info;
  }
  // A special tag stands alone on the wire: waiting for a length behind it
  // would hang until the terminal's next reply.
  if (const int special = SpecialTagResult(static_cast<std::uint8_t>(t)); special != kOk) {
    info.result = special;
    return info;
  }
  std::uint32_t length = 0;
  if (!tcp_.ReadLength(&length)) {
    log_.Text(logtext::kPayloadReadFailed);
    info.result = kErrReceive;
    return info;
  }
  log_.Printf("接收lenth=%d", static_cast<int>(length));
  if (length < 1 || length > kTcpMaxReplyLength) {
    log_.Text(logtext::kLengthError);
    tcp_.Close();  // the payload behind it would be read as the next reply
    info.result = kErrProtocol;
    return info;
  }
  if (!AllocateReply(static_cast<std::size_t>(length) + kHeaderSize + kCrcSize)) {
    tcp_.Close();
    info.result = kErrBadData;
    return info;
  }
  reply_[0] = static_cast<std::uint8_t>(t);
  PutLe32(reply_.data() + 1, length);
  reply_length_ = length;
  if (!tcp_.ReadExact(reply_.data() + kHeaderSize, length)) {
    log_.Text(logtext::kPayloadReadFailed);
    FreeReply();
    info.result = kErrReceive;
    return info;
  }
  JsonMessage json;
  if (!json.Parse(reply_payload(), length)) {
    log_.Text(logtext::kJsonParseError);
    info.result = kErrProtocol;
    return info;
  }
  log_.Bytes(reply_payload(), length);
  TakeCommonInfo(json, &info);
  info.result = info.IsBusiness ? kErrProtocol : kOk;
  return info;
}

LinkInfo DeviceSession::CheckLinkHid() {
  LinkInfo info;
  // The terminal may still answer a cancel that the last exchange did not
  // wait for, and that answer reaches every open reader: it is not this
  // check's reply.
  const bool cancel_answer_due = gate_->TakeUnansweredCancel();
  TemporaryEndpoint temp(*this, /*of_exchange=*/true);
  if (!temp.Open()) {
    info.result = kErrUnreachable;
    return info;
  }
  HidEndpoint& ep = temp.get();
  const std::string request = DateTimeRequest();
  const std::vector<std::uint8_t> frame = EncodeCheckedFrame(tag::kLinkCheck, request);
  if (const int rc = ep.WriteData(frame.data(), frame.size()); rc != kOk) {
    info.result = rc;
    return info;
  }
  ReadDeadline::Scope whole(ep.deadline(), link_wait_ms_.load());
  int rc = ep.ReadReport();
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
  log_.Bytes(payload, n);
  JsonMessage json;
  if (!json.Parse(payload, n)) {
    log_.Text(logtext::kJsonFormatError);
    info.result = kErrProtocol;
    return info;
  }
  TakeCommonInfo(json, &info);
  info.isSaveVideo = json.GetInt("isSaveVideo");
  info.CameraStatus = json.GetInt("CameraStatus");
  info.isOpenCamera = json.GetInt("isOpenCamera");
  info.result = info.IsBusiness ? kErrProtocol : kOk;
  return info;
}

int DeviceSession::Cancel() {
  if (aborted()) return kErrUnreachable;
  const bool tcp = is_tcp();
  ExchangeGate::CancelRoute route = gate_->RouteCancel([this] { return WriteCancelToHolder(); });
  if (route.to_holder) {
    // The holder's receive gets the terminal's answer 27 and its exchange
    // ends; wait for that instead of a fixed time. A terminal that says
    // nothing does not keep the wait going: the link is cut under the
    // holder, whose receive then ends as cancelled (and the next exchange
    // connects or opens afresh).
    const int grace = tcp ? kCancelGraceTcpMs : kCancelGraceHidMs;
    if (!gate_->WaitEnded(route.generation, grace) &&
        gate_->ForceEnd(route.generation, [this] { CutLinkForCancel(); })) {
      gate_->WaitReceiveEnded(route.generation, grace);
    }
    return route.result;
  }
  // Nothing is out: the cancel is an exchange of its own, and `route.idle`
  // keeps every other exchange off the link until its answer is read.
  return tcp ? CancelIdleTcp() : CancelIdleHid();
}

int DeviceSession::WriteCancelToHolder() {
  const std::uint8_t cancel = tag::kCancel;
  if (is_tcp()) {
    log_.Text("关闭接口.");
    return tcp_.Send(&cancel, 1) ? kOk : kErrSend;
  }
  return hid_.WriteData(&cancel, 1);
}

int DeviceSession::CancelIdleTcp() {
  if (!ConnectTcp()) {
    log_.Text(logtext::kConnectFailed);
    return kErrUnreachable;
  }
  if (const int rc = SendBareTag(tag::kCancel); rc != kOk) return rc;
  log_.Text("关闭接口..");
  TcpEndpoint::ReadingScope reading(tcp_);
  return tcp_.ReadTag() == tag::kCancel ? kOk : kErrProtocol;
}

int DeviceSession::CancelIdleHid() {
  const std::uint8_t cancel = tag::kCancel;
  TemporaryEndpoint temp(*this, /*of_exchange=*/true);
  if (!temp.Open()) return kErrUnreachable;
  HidEndpoint& ep = temp.get();
  if (const int rc = ep.WriteData(&cancel, 1); rc != kOk) return rc;
  if (const int rc = ep.ReadReport(); rc != kOk) return rc;
  return ep.input_data()[0] == tag::kCancel ? kOk : kErrProtocol;
}

}  // namespace kvq
