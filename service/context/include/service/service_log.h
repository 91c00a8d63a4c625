// The service log "KevaroDemo.log": one line per entry with the transaction
// log's time prefix, written by every client thread under one lock. Every
// start appends to it (a crash's log is still there after the restart); a
// client's message goes in only as its summary (dispatch::MessageForLog).
#pragma once
#include <string_view>

#include "devicelink/transaction_log.h"

namespace kvq::service {

inline constexpr std::string_view kServiceLogName = "KevaroDemo.log";

class ServiceLog {
 public:
  // Opens `gbk_path` for appending, creating it when missing. False when it
  // cannot be opened; the service then runs without a log.
  bool Open(std::string_view gbk_path) { return log_.Open(gbk_path); }
  void Close() { log_.Close(); }
  bool IsOpen() const { return log_.IsOpen(); }

  // Appends one whole line of the service's own. False when the log is not
  // open.
  bool LogLine(std::string_view gbk_text) {
    if (!log_.IsOpen()) return false;
    log_.Text(gbk_text);
    return true;
  }

 private:
  TransactionLog log_;
};

}  // namespace kvq::service
