// The transaction log: one line per entry,
//   "%d年%d月%d日%d时%d分%d秒%d毫秒:" + text + "\r\n"
// (local time, no leading zeros, the prefix in GBK), flushed after every line.
// The file is created afresh each time it is opened. Lines from different
// threads never interleave.
#pragma once
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/thread.h"

namespace kvq {

class TransactionLog {
 public:
  TransactionLog() = default;
  ~TransactionLog();
  TransactionLog(const TransactionLog&) = delete;
  TransactionLog& operator=(const TransactionLog&) = delete;

  // Closes the current file and creates `gbk_path` afresh ("wb"). False when
  // it cannot be created (the log is then closed).
  bool Open(std::string_view gbk_path);
  void Close();
  bool IsOpen() const;

  // Do nothing when no file is open.
  void Text(std::string_view gbk_text);                // up to the first NUL
  void Bytes(const void* bytes, std::size_t n);        // exactly n bytes
  void Printf(const char* gbk_format, ...) __attribute__((format(printf, 2, 3)));

  // The prefix of a line for `t`, as written.
  static std::string Prefix(const plat::LocalTime& t);

 private:
  void Line(const void* bytes, std::size_t n);
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace kvq
