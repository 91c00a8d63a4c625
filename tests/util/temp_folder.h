// Folders and whole-file helpers of the utility tests.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support/temp_dir.h"

namespace kvq::testing {

// A fresh folder per test inside the test process's own root, removed
// afterwards; paths inside are written `folder / "name"`, as the functions
// under test take them (ASCII, so GBK too).
class TempFolder : public testsupport::TempDir {
 public:
  std::string operator/(const std::string& name) const { return File(name); }
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kvq::testing
