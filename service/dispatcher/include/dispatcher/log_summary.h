// What the service log records of a client's message: its summary
// (devicelink/log_summary.h: its shape and short members, never a document
// or a customer's data), in the log's GBK.
#pragma once
#include <string>
#include <string_view>

#include "devicelink/log_summary.h"

namespace kvq::service::dispatch {

// `utf8_text` (a client's message) as one GBK log line.
std::string MessageForLog(std::string_view utf8_text);

}  // namespace kvq::service::dispatch
