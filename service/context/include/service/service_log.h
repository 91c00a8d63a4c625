// The service log "KevaroDemo.log": one line per entry with the transaction
// log's time prefix, created afresh at every start, written by every client
// thread under one lock.
#pragma once
#include <string_view>

#include "devicelink/transaction_log.h"

namespace kvq::service {

inline constexpr std::string_view kServiceLogName = "KevaroDemo.log";

class ServiceLog {
 public:
  // Creates `gbk_path` afresh. False when it cannot be created; the service
  // then runs without a log.
  bool Open(std::string_view gbk_path) { return log_.Open(gbk_path); }
  void Close() { log_.Close(); }
  bool IsOpen() const { return log_.IsOpen(); }

  // Appends one whole line. False when the log is not open.
  bool LogLine(std::string_view gbk_text) {
    if (!log_.IsOpen()) return false;
    log_.Bytes(gbk_text.data(), gbk_text.size());
    return true;
  }

 private:
  TransactionLog log_;
};

}  // namespace kvq::service
