/*
 * Carries a message over fixed-size HID reports that are recognised by a signature instead of a
 * frame tag. Sending cuts the payload into reports first and then writes them in order. Receiving
 * passes over reports until one bears the answer signature, takes the total length from it and
 * gathers the rest from the reports that follow. Reports carry no sequence number, so their order
 * alone places the bytes.
 */
#include "devicelink/marker_channel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/result_codes.h"
#include "devicelink/packet.h"

namespace kvq {

std::vector<ReportData> BuildSignatureReports(const ReportSignature& s, std::uint8_t command,
                                              std::string_view payload) {
  std::vector<ReportData> reports;
  ReportData first{};
  PutSignature(first.data(), s);
  first[5] = command;
  // The whole message's length, not this report's share; the receiving side counts down from it.
  // An empty payload still gives one report, with length 0.
  PutLe32(first.data() + 6, static_cast<std::uint32_t>(payload.size()));
  std::size_t n = std::min(payload.size(), kSignatureFirstPayload);
  if (n > 0) std::memcpy(first.data() + 10, payload.data(), n);
  reports.push_back(first);
  payload.remove_prefix(n);
  while (!payload.empty()) {
    ReportData more{};
    PutSignature(more.data(), s);
    // Later reports have no command or length, so their payload starts at byte 5 instead of byte
    // 10.
    n = std::min(payload.size(), kSignatureMorePayload);
    std::memcpy(more.data() + 5, payload.data(), n);
    reports.push_back(more);
    payload.remove_prefix(n);
  }
  return reports;
}

int SendSignatureMessage(HidEndpoint& ep, const ReportSignature& s, std::uint8_t command,
                         std::string_view payload) {
  for (const ReportData& r : BuildSignatureReports(s, command, payload)) {
    if (const int rc = ep.WriteData(r.data(), r.size()); rc != kOk) return rc;
  }
  return kOk;
}

int WaitForSignatureAnswer(HidEndpoint& ep, const ReportSignature& answer) {
  // Reports with another signature are dropped. The loop keeps no count or clock and ends on a
  // match or a failed read.
  for (;;) {
    if (const int rc = ep.ReadRawReport(); rc != kOk) return rc;
    if (HasSignature(ep.input_data(), answer)) return kOk;
  }
}

int SendSignatureMessageAcknowledged(HidEndpoint& ep, const ReportSignature& s,
                                     std::uint8_t command, std::string_view payload,
                                     const ReportSignature& answer) {
  for (const ReportData& r : BuildSignatureReports(s, command, payload)) {
    if (const int rc = ep.WriteData(r.data(), r.size()); rc != kOk) return rc;
    // Lock-step: the next report is not written until this one is answered.
    if (const int rc = WaitForSignatureAnswer(ep, answer); rc != kOk) return rc;
  }
  return kOk;
}

int SendSignatureCommand(HidEndpoint& ep, const ReportSignature& s, std::uint8_t command,
                         std::string_view payload, const ReportSignature& answer) {
  if (const int rc = SendSignatureMessage(ep, s, command, payload); rc != kOk) return rc;
  return WaitForSignatureAnswer(ep, answer);
}

int ReceiveSignatureMessage(HidEndpoint& ep, const ReportSignature& answer,
                            std::uint8_t expected_command, std::size_t max_length,
                            std::string* content) {
  content->clear();
  if (const int rc = WaitForSignatureAnswer(ep, answer); rc != kOk) return rc;
  const std::uint8_t* data = ep.input_data();
  if (data[5] != expected_command) return kErrProtocol;
  const std::size_t length = GetLe32(data + 6);
  // Checked before the resize, so a length sent by the device cannot demand more memory than the
  // caller allows.
  if (length > max_length) return kErrProtocol;
  try {
    content->resize(length);
  } catch (const std::bad_alloc&) {
    return kErrBadData;
  } catch (const std::length_error&) {
    return kErrBadData;
  }
  std::size_t have = std::min(length, kSignatureFirstPayload);
  std::memcpy(content->data(), data + 10, have);
  while (have < length) {
    if (const int rc = WaitForSignatureAnswer(ep, answer); rc != kOk) {
      // A message cut short is not handed out in part.
      content->clear();
      return rc;
    }
    const std::size_t n = std::min(length - have, kSignatureMorePayload);
    std::memcpy(content->data() + have, ep.input_data() + 5, n);
    have += n;
  }
  return kOk;
}

}  // namespace kvq
