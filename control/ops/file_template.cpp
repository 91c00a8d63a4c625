// The terminal's template for its camera functions, on the USB HID
// signature-command channel: its version text (0x3E) and its replacement (0x3F).
#include <string>

#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/report_markers.h"
#include "devicelink/json_message.h"
#include "devicelink/marker_channel.h"
#include "ops/file_transfer.h"
#include "platform/text.h"
#include "template_channel.h"

namespace kvq::ops {
namespace {

// The escaped line break ("\r\n" written out as four characters) that
// template texts carry and the terminal does not want.
constexpr std::string_view kEscapedLineBreak = "\\r\\n";

std::string WithoutEscapedLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(kEscapedLineBreak, at)) != std::string_view::npos;
       at = hit + kEscapedLineBreak.size()) {
    out.append(text.substr(at, hit - at));
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

namespace detail {

int SendOnTemplateChannel(DeviceSession& session, std::uint8_t command, std::string_view text) {
  ExchangeToken exchange = session.ClaimExchange();
  if (!exchange) return kErrProtocol;
  DeviceSession::TemporaryEndpoint temp(session);
  if (!temp.Open()) return kErrUnreachable;
  return SendSignatureMessageAcknowledged(temp.get(), sig::kTemplateUpdate, command, text,
                                          sig::kTemplateUpdateAnswer);
}

}  // namespace detail

int GetTemplateVer(DeviceSession& session, std::string* version) {
  version->clear();
  // The channel's answers reach every open reader: no other exchange may run.
  ExchangeToken exchange = session.ClaimExchange();
  if (!exchange) return kErrProtocol;
  DeviceSession::TemporaryEndpoint temp(session);
  if (!temp.Open()) return kErrUnreachable;
  HidEndpoint& ep = temp.get();
  if (int rc = SendSignatureMessage(ep, sig::kTemplateVersion, sigcmd::kTemplateVersion, {});
      rc != kOk) {
    return rc;
  }
  std::string utf8;
  const int rc = ReceiveSignatureMessage(ep, sig::kTemplateVersionAnswer, sigcmd::kTemplateVersion,
                                         kTemplateVersionLimit, &utf8);
  if (rc == kErrProtocol) session.LogText("接收tag错误");
  if (rc != kOk) return rc;
  *version = plat::Utf8ToGbk(utf8);
  return kOk;
}

int UpdateTemplate(DeviceSession& session, std::string_view template_json) {
  JsonMessage json;
  if (template_json.empty() || !json.Parse(template_json)) return kErrInvalidArg;
  const std::string encoded = util::Base64Encode(WithoutEscapedLineBreaks(template_json));
  return detail::SendOnTemplateChannel(session, sigcmd::kTemplateUpdate, encoded);
}

}  // namespace kvq::ops
