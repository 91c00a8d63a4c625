// What the file tests open and write besides regular files: a FIFO, a bound
// Unix socket, and a tiny file system that fills up.
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kvq::testsupport {

// A FIFO at `path`; false when it cannot be made.
bool MakeFifo(const std::filesystem::path& path);

// Runs `call` on a thread of its own and waits up to `deadline`; false when
// it was still running then. A call blocked in opening one of `fifos` (the
// fault these tests look for) is then released by opening the FIFO's other
// end, so the test fails instead of hanging.
bool ReturnsWithin(const std::function<void()>& call, std::chrono::milliseconds deadline,
                   const std::vector<std::filesystem::path>& fifos);

// A Unix socket bound at `path` (a socket file), closed and removed with the
// object.
class BoundSocket {
 public:
  explicit BoundSocket(const std::filesystem::path& path);
  ~BoundSocket();
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A tmpfs of `bytes` mounted on a fresh folder of this process, unmounted
// with the object. Mounting needs root: when it is not possible, mounted()
// is false and reason() says why (for GTEST_SKIP).
class TinyTmpfs {
 public:
  explicit TinyTmpfs(std::size_t bytes);
  ~TinyTmpfs();
  TinyTmpfs(const TinyTmpfs&) = delete;
  TinyTmpfs& operator=(const TinyTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace kvq::testsupport
