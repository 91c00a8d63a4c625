#include "test_support/temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <system_error>

namespace kvq::testsupport {
namespace {

// Removes the process folder when the process ends normally.
struct ProcessRoot {
  std::filesystem::path path;
  ProcessRoot() {
    // Short: simulated HID devices put socket files in these folders.
    path = std::filesystem::temp_directory_path() / ("kvqt-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // left by an earlier process of the same id
    std::filesystem::create_directories(path);
  }
  ~ProcessRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::filesystem::path& ProcessTempRoot() {
  static ProcessRoot root;
  return root.path;
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  path_ = ProcessTempRoot() / std::to_string(counter++);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kvq::testsupport
