// The transaction log: one line per entry,
//   "%d年%d月%d日%d时%d分%d秒%d毫秒:" + text + "\r\n"
// (local time, no leading zeros, the prefix in GBK), on disk as soon as it is
// written. Opening appends to what is there (plat::LogFile: 0640, never
// truncated, so the log of a run that crashed survives the next start). Each
// line is written whole in one write, so lines from different threads, or
// from other processes logging to the same file, never interleave.
//
// The program's own lines go in as they are; messages (requests and replies
// of the terminal, results) only as their summary (devicelink/log_summary.h):
// a log never holds customers' data.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/log_file.h"
#include "platform/thread.h"

namespace kvq {

class TransactionLog {
 public:
  TransactionLog() = default;
  ~TransactionLog();
  TransactionLog(const TransactionLog&) = delete;
  TransactionLog& operator=(const TransactionLog&) = delete;

  // Closes the current file and opens `gbk_path` for appending, creating it
  // when missing. False when it cannot be opened (the log is then closed).
  bool Open(std::string_view gbk_path);
  void Close();
  bool IsOpen() const;

  // Do nothing when no file is open.
  void Text(std::string_view gbk_text);          // the program's own line, up to the first NUL
  void Bytes(const void* bytes, std::size_t n);  // a message of n bytes, as its summary
  void Printf(const char* gbk_format, ...) __attribute__((format(printf, 2, 3)));

  // The prefix of a line for `t`, as written.
  static std::string Prefix(const plat::LocalTime& t);

 private:
  void Line(std::string_view text);
  mutable std::mutex mutex_;
  plat::LogFile file_;
};

}  // namespace kvq
