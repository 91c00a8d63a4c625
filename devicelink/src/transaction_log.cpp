/*
 * Writes time-stamped lines to a log file that can be opened and closed while other threads log.
 * Text, Bytes and Printf each prepare their text and pass it to Line, which alone appends to the
 * file. mutex_ guards file_; with no file open, messages are dropped.
 */
#include "devicelink/transaction_log.h"

#include <cstdarg>
#include <cstdio>

#include "devicelink/log_summary.h"
#include "platform/identity.h"

namespace kvq {

TransactionLog::~TransactionLog() { Close(); }

bool TransactionLog::Open(std::string_view gbk_path) {
  // The log is the program's own, whoever's command opens it.
  plat::ScopedActingIdentity own(std::nullopt);
  plat::LogFile f = plat::LogFile::Open(gbk_path);
  const bool ok = f.IsOpen();
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed open also replaces the file held before.
  file_ = std::move(f);
  return ok;
}

void TransactionLog::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  file_.Close();
}

bool TransactionLog::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_.IsOpen();
}

std::string TransactionLog::Prefix(const plat::LocalTime& t) {
  char buf[100];
  const int n = std::snprintf(buf, sizeof buf, "%d年%d月%d日%d时%d分%d秒%d毫秒:", t.year, t.month,
                              t.day, t.hour, t.minute, t.second, t.millisecond);
  if (n < 0) return {};
  // snprintf returns the length it wanted, which can exceed what fits in the buffer.
  return std::string(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n)
                                                                   : sizeof buf - 1);
}

void TransactionLog::Line(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.IsOpen()) return;
  // The time is read under the lock, so stamps are taken in the order the lines are written.
  std::string line = Prefix(plat::Now());
  line.reserve(line.size() + text.size() + 2);
  line += text;
  line += "\r\n";
  file_.Append(line);
}

void TransactionLog::Text(std::string_view gbk_text) {
  const std::size_t nul = gbk_text.find('\0');
  if (nul != std::string_view::npos) gbk_text = gbk_text.substr(0, nul);
  Line(gbk_text);
}

void TransactionLog::Bytes(const void* bytes, std::size_t n) {
  // This only saves the work of a summary; Line checks again under its own lock.
  if (!IsOpen()) return;
  if (bytes == nullptr) n = 0;
  Line(SummaryForLog(std::string_view(bytes != nullptr ? static_cast<const char*>(bytes) : "", n)));
}

void TransactionLog::Printf(const char* gbk_format, ...) {
  if (!IsOpen()) return;
  char small[512];
  va_list args;
  va_start(args, gbk_format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, gbk_format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    Line(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  // A 600-character message does not fit in small: it is formatted again into 601 bytes, and 600
  // are logged without the terminator.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), gbk_format, again);
  va_end(again);
  Line(std::string_view(big.data(), static_cast<std::size_t>(n)));
}

}  // namespace kvq
