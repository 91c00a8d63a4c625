// A scratch directory removed with everything in it at the end of a test.
#pragma once
#include <atomic>
#include <filesystem>
#include <random>
#include <string>

namespace kvq::test {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    for (;;) {
      path_ = "/tmp/kvqp-" + std::to_string(rd() % 1000000) + "-" + std::to_string(counter++);
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace kvq::test
