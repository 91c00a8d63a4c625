// The main of suites whose code writes to the stand-in for the public folder:
// each test process gets its own, so parallel tests never see (or assert on)
// each other's temporary files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_support/temp_dir.h"

int main(int argc, char** argv) {
  const std::filesystem::path dir = kvq::testsupport::ProcessTempRoot() / "public";
  std::filesystem::create_directories(dir);
  ::setenv("KVQ_PUBLIC_DIR", dir.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
