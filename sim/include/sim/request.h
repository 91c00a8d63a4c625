// One request as the terminal simulator received it from the PC.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/report_markers.h"
#include "devicelink/json_message.h"

namespace kvq::sim {

enum class Transport { kTcp, kHid };

// How a request is laid out on the wire. The PC's form depends on the tag, so
// the simulator keeps a per-tag table (tag_profile.h).
enum class RequestForm {
  kChecked,    // tag, length, payload, CRC
  kBulk,       // tag, length, payload
  kBare,       // the tag alone (over HID: one report whose first data byte is the tag)
  kSignature,  // a report of the HID signature-command channel
};

const char* TransportName(Transport t);
const char* FormName(RequestForm f);

struct Request {
  std::uint64_t sequence = 0;  // order of arrival over the whole simulator, from 1
  std::uint8_t tag = 0;        // the request tag; for kSignature the command byte
  RequestForm form = RequestForm::kBare;
  Transport transport = Transport::kTcp;
  // TCP: the connection number (from 1, in accept order). HID: the index of
  // the simulated device (from 0, in enumeration order).
  int link = 0;
  // Payload bytes after the header (without the CRC of a checked frame).
  std::vector<std::uint8_t> payload;
  // Checked frames: did the CRC the PC sent match? Other forms: true.
  bool crc_ok = true;
  std::uint16_t crc_received = 0;
  std::uint16_t crc_computed = 0;
  // kSignature: the command signature the report carried.
  ReportSignature signature{};
  // The payload parsed as a JSON object, or null when it is not one.
  std::shared_ptr<const JsonMessage> json;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(payload.data()), payload.size()};
  }
  bool is_json() const { return json != nullptr; }
  // JsonMessage rules: "" / -1 when the member is missing or there is no
  // JSON payload.
  std::string JsonString(std::string_view name) const;
  int JsonInt(std::string_view name) const;
};

}  // namespace kvq::sim

namespace kvq::sim {

// Bytes as a string_view, for the Responder's payload parameters.
inline std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace kvq::sim
