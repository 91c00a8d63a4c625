// Log files on POSIX: O_APPEND, one write per line, 0640, group adm for root.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/fs.h"
#include "platform/log_file.h"

namespace kvq::plat {
namespace {

constexpr mode_t kLogMode = 0640;

// The group that reads the system's logs on Debian, if this system has it.
std::optional<gid_t> AdmGroup() {
  std::vector<char> buffer(4096);
  group entry {};
  group* found = nullptr;
  while (::getgrnam_r("adm", &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return found->gr_gid;
}

// O_NONBLOCK: opening a FIFO for writing must not wait for a reader; the
// file is checked to be regular right after. O_NOFOLLOW: a link planted in
// the log's place does not redirect the writes.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

// The descriptor and whether this call created the file.
std::optional<std::pair<int, bool>> OpenOrCreate(const std::string& path) {
  // Two tries: the file may vanish between finding it there and opening it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLogMode);
    if (fd >= 0) return std::make_pair(fd, true);
    if (errno != EEXIST) return std::nullopt;
    fd = ::open(path.c_str(), kOpenFlags);
    if (fd >= 0) return std::make_pair(fd, false);
    if (errno != ENOENT) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

LogFile::~LogFile() { Close(); }

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LogFile LogFile::Open(std::string_view gbk_path) {
  const auto opened = OpenOrCreate(NativePath(gbk_path));
  if (!opened) return LogFile();
  LogFile file(opened->first);
  struct stat st {};
  if (::fstat(file.fd_, &st) != 0 || !S_ISREG(st.st_mode)) return LogFile();
  if (opened->second) {
    // The umask may have taken group read away; the mode is the log's own.
    ::fchmod(file.fd_, kLogMode);
    if (::geteuid() == 0) {
      // Without the group the log stays root's alone: still closed to others.
      if (const auto adm = AdmGroup()) {
        const int rc = ::fchown(file.fd_, static_cast<uid_t>(-1), *adm);
        static_cast<void>(rc);
      }
    }
  } else if (st.st_uid == ::geteuid() && (st.st_mode & 07777 & ~kLogMode) != 0) {
    ::fchmod(file.fd_, st.st_mode & kLogMode);
  }
  // Writes to a regular file do not block; the flag served only the open.
  ::fcntl(file.fd_, F_SETFL, O_APPEND);
  return file;
}

bool LogFile::Append(std::string_view bytes) {
  if (fd_ < 0) return false;
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void LogFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kvq::plat
