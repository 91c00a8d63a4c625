// The temporary documents of the signing requests ("C:\Users\Public\...")
// go to a folder of this test process, so parallel test runs never share them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::random_device rd;
  const auto dir = std::filesystem::path(testing::TempDir()) /
                   ("kvq-sign-public-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  setenv("KVQ_PUBLIC_DIR", dir.string().c_str(), 1);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
