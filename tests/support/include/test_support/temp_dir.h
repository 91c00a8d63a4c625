// Folders of a test process: every process gets its own root under the
// system's temporary directory (parallel test processes never see each
// other's files), and each TempDir is a fresh folder inside it, removed with
// everything in it at the end.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace kvq::testsupport {

// The folder of this test process, created on first use.
const std::filesystem::path& ProcessTempRoot();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / std::string(name)).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace kvq::testsupport
