// A log file that this process, and others at the same time, append lines to.
//
// Opening never truncates: what an earlier run wrote, perhaps just before it
// crashed, stays. A file that is created is 0640 whatever the umask, and,
// when root creates it, of group "adm" where that group exists, so that
// administrators read the logs and nobody else does. An existing file that
// this user owns loses any right beyond 0640 (a log left world-readable by an
// older version). Only a regular file is opened: a FIFO, a device or a
// symbolic link put where the log belongs is refused rather than written to.
//
// Each Append is one write to a file opened for appending, so the kernel
// places the whole line at the end of the file even when another process
// appends to it at the same time, and a log rotation that empties the file
// in place leaves no gap.
#pragma once
#include <string_view>

namespace kvq::plat {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(LogFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens (creates when missing) the GBK path `gbk_path`, mapped as the
  // file system seam maps paths. Not open on failure.
  static LogFile Open(std::string_view gbk_path);

  bool IsOpen() const { return fd_ >= 0; }
  // Writes all of `bytes` at the end of the file. False when the file is not
  // open or the write failed (a full disk): the line is then lost, which a
  // log accepts.
  bool Append(std::string_view bytes);
  void Close();

 private:
  explicit LogFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kvq::plat
