// The signature-command channel: single HID reports marked by a ten-byte
// signature (report_markers.h) instead of a packet header.
//   first report:  signature, command byte (data byte 5), payload length
//                  (data bytes 6-9, LE), up to 1009 payload bytes (10-1018)
//   further ones:  signature, up to 1014 more payload bytes (5-1018)
// Unused bytes are zero. Answers come back in the same layout with the
// command group's answer signature; reports without it are skipped.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/report_markers.h"
#include "devicelink/hid_endpoint.h"

namespace kvq {

inline constexpr std::size_t kSignatureFirstPayload = 1009;  // data bytes 10-1018
inline constexpr std::size_t kSignatureMorePayload = 1014;   // data bytes 5-1018

using ReportData = std::array<std::uint8_t, 1024>;

// The reports of one message (always at least one).
std::vector<ReportData> BuildSignatureReports(const ReportSignature& s, std::uint8_t command,
                                              std::string_view payload);

// Writes every report of the message. 0, or -4.
int SendSignatureMessage(HidEndpoint& ep, const ReportSignature& s, std::uint8_t command,
                         std::string_view payload);

// Writes the reports one by one and waits after each for a report carrying
// `answer`. 0, -4 (write), -5 (read).
int SendSignatureMessageAcknowledged(HidEndpoint& ep, const ReportSignature& s,
                                     std::uint8_t command, std::string_view payload,
                                     const ReportSignature& answer);

// Reads reports (unscreened) until one carries `answer`; it is then in
// ep.input_data(). 0, or -5.
int WaitForSignatureAnswer(HidEndpoint& ep, const ReportSignature& answer);

// Sends the message and waits for the first report carrying `answer`.
int SendSignatureCommand(HidEndpoint& ep, const ReportSignature& s, std::uint8_t command,
                         std::string_view payload, const ReportSignature& answer);

// Receives an answer message: the first report carrying `answer` must repeat
// `expected_command` in data byte 5 (else -7; the report stays in
// ep.input_data() for the caller's log) and declare at most `max_length`
// content bytes (else -7); further reports carrying `answer` complete it.
// 0, -5 (read), -7, -10 (no memory for the declared length).
int ReceiveSignatureMessage(HidEndpoint& ep, const ReportSignature& answer,
                            std::uint8_t expected_command, std::size_t max_length,
                            std::string* content);

}  // namespace kvq
