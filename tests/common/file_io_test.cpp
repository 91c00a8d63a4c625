// Whole-file reading and writing: what a command may read, and writes that
// leave the old file whole when they fail.
#include "common/file_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_support/special_files.h"
#include "test_support/temp_dir.h"

namespace kvq::util {
namespace {

// Reads with a plain stream, so that the writer is not checked by the reader under test. A file
// that cannot be opened gives an empty string.
std::string Content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A directory is listed in no fixed order; the callers expect a single name, so no sorting is
// needed.
std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  return out;
}

TEST(FileIoTest, ReadsOnlyRegularFilesUpToTheLimit) {
  testsupport::TempDir dir;
  const std::filesystem::path d = dir.path();
  std::ofstream(d / "four.bin") << "abcd";
  std::ofstream(d / "big.bin") << std::string(5000, 'b');
  // Opening a FIFO for reading blocks while nobody writes to it, which is why every read below
  // runs under a time limit. /proc/self/status passes as a regular file of size 0 although reading
  // it gives text, and it must be refused too.
  ASSERT_TRUE(testsupport::MakeFifo(d / "fifo"));
  struct Case {
    std::string path;
    std::uint64_t limit;
    std::optional<std::string> bytes;
  } cases[] = {
      {(d / "four.bin").string(), 4, "abcd"},
      {(d / "four.bin").string(), 3, std::nullopt},  // over the limit: not read at all
      {(d / "big.bin").string(), kMaxFileBytes, std::string(5000, 'b')},
      {(d / "fifo").string(), kMaxFileBytes, std::nullopt},
      {"/proc/self/status", kMaxFileBytes, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    std::optional<std::vector<std::uint8_t>> got;
    ASSERT_TRUE(testsupport::ReturnsWithin([&] { got = ReadWholeFile(c.path, c.limit); },
                                           std::chrono::seconds(5), {d / "fifo"}))
        << "the read blocked";
    ASSERT_EQ(got.has_value(), c.bytes.has_value());
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes);
    }
  }
}

TEST(FileIoTest, AWriteThatDoesNotFitKeepsTheOldFile) {
  // 200 KiB cannot fit on this 64 KiB disk, so the write fails for want of room. Where the disk
  // cannot be mounted the test is skipped.
  testsupport::TinyTmpfs disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const std::filesystem::path target = disk.path() / "picture.png";
  std::ofstream(target) << "old picture";

  const std::vector<std::uint8_t> big(200 * 1024, 0x5A);
  EXPECT_FALSE(WriteWholeFile(target.string(), big.data(), big.size()));
  EXPECT_EQ(Content(target), "old picture");
  EXPECT_EQ(Names(disk.path()), std::vector<std::string>{"picture.png"}) << "no temporary left behind";

  // A new file that does not fit is not made at all.
  EXPECT_FALSE(WriteWholeFile((disk.path() / "new.png").string(), big.data(), big.size()));
  EXPECT_EQ(Names(disk.path()), std::vector<std::string>{"picture.png"});

  // What fits replaces the old content whole.
  const std::vector<std::uint8_t> small(16 * 1024, 0x33);
  // 16 KiB fits even while the old file still takes its space, so this holds for a writer that
  // fills a second file before replacing the first.
  ASSERT_TRUE(WriteWholeFile(target.string(), small.data(), small.size()));
  EXPECT_EQ(Content(target), std::string(small.size(), '\x33'));
}

}  // namespace
}  // namespace kvq::util
