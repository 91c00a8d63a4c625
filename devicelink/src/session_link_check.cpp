// The link check every terminal operation starts with, the link an exchange
// uses, and the cancel request; the carriers' parts are in tcp_link.cpp and
// hid_link.cpp.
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

}  // namespace

void TakeCommonInfo(const JsonMessage& json, LinkInfo* info) {
  info->deviceSerial = json.GetString("deviceSerial");
  info->versionNbr = json.GetString("versionNbr");
  info->IsBusiness = json.GetBool("IsBusiness");
  info->model = json.GetString("model");
  info->produce = json.GetString("produce");
}

TerminalAddress ReadTerminalAddress(std::string_view config_path) {
  TerminalAddress a;
  a.ip = plat::GetProfileString(kNetSection, "ip", kDefaultTerminalIp, 100, config_path);
  a.port = plat::GetProfileInt(kNetSection, "port", kDefaultTerminalPort, config_path);
  return a;
}

bool WriteTerminalPort(std::string_view config_path, int port) {
  return plat::WriteProfileString(kNetSection, "port", std::to_string(port), config_path);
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
    exchange = ClaimExchange();
    if (!exchange) {
      info.result = kErrProtocol;
      return info;
    }
  }
  // The check always goes over the mode's link: the exchange has not chosen
  // yet.
  return mode_link().CheckLink();
}

ExchangeToken DeviceSession::ClaimExchange() {
  ExchangeToken exchange;
  // The file update holds the USB link without a receive of its own.
  const bool update_holds_link = mode() != kModeTcp && hid_link_.busy();
  if (!aborted() && !update_holds_link) exchange = gate_->TryClaim();
  if (!exchange) log_.Text(logtext::kBusy);
  if (exchange) exchange_wait_ms_.store(0);
  return exchange;
}

int DeviceSession::OpenExchange(ExchangeToken& exchange, LinkUse use) {
  const LinkInfo link = CheckLink(exchange);
  if (link.result != kOk) return link.result;
  return UseLink(use);
}

int DeviceSession::UseLink(LinkUse use) {
  switch (use) {
    case LinkUse::kMode:
      return mode_link().OpenAfresh();
    case LinkUse::kUsbOnly:
      gate_->ChooseHidLink();
      return hid_link_.OpenAfresh();
    case LinkUse::kUsbAsInMode:
      gate_->ChooseHidLink();
      if (mode() != kModeTcp) return hid_link_.OpenAfresh();
      hid_link_.Cut();
      return kOk;
    case LinkUse::kModeWithUsbAttached:
      if (mode() != kModeTcp) return hid_link_.OpenAfresh();
      if (int rc = hid_link_.OpenAfresh(); rc != kOk) return rc;
      return mode_link().OpenAfresh();
  }
  return kErrInvalidArg;
}

int DeviceSession::Cancel() {
  if (aborted()) return kErrUnreachable;
  ExchangeGate::CancelRoute route = gate_->RouteCancel([this] { return link().WriteCancel(); });
  if (route.to_holder) {
    // The holder's receive gets the terminal's answer 27 and its exchange
    // ends; wait for that instead of a fixed time. A terminal that says
    // nothing does not keep the wait going: the link is cut under the
    // holder, whose receive then ends as cancelled (and the next exchange
    // connects or opens afresh).
    const int grace = link().cancel_grace_ms();
    if (!gate_->WaitEnded(route.generation, grace) &&
        gate_->ForceEnd(route.generation, [this] { CutLinkForCancel(); })) {
      gate_->WaitReceiveEnded(route.generation, grace);
    }
    return route.result;
  }
  // Nothing is out: the cancel is an exchange of its own over the mode's
  // link, and `route.idle` keeps every other exchange off the link until
  // its answer is read.
  return mode_link().CancelIdle();
}

}  // namespace kvq
