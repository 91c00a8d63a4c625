// The command groups of the HID signature-command channel that the PC sends,
// with the answer signature the terminal uses for each (values from the
// firmware table, devicelink/report_markers.h).
#pragma once
#include <cstdint>
#include <vector>

#include "devicelink/report_markers.h"

namespace kvq::sim {

struct SignatureCommandInfo {
  ReportSignature command;
  ReportSignature answer;
  // The PC waits for an answer after every report of a multi-report message
  // (template update, ID picture upload).
  bool answer_each_report = false;
  const char* name = "";
};

const std::vector<SignatureCommandInfo>& SignatureCommands();
// The command group whose signature the 1024 data bytes carry, or null.
const SignatureCommandInfo* FindSignatureCommand(const std::uint8_t* data);
const SignatureCommandInfo* FindSignatureCommand(const ReportSignature& command);

}  // namespace kvq::sim
