/*
 * Exercises the file helpers against real files in a folder of each test's own. Results are
 * cross-checked by other means: contents are read back with the test's own ReadBytes, and
 * encodings are compared with the in-memory codecs or known values. The helpers report failure
 * through their return values: an empty string, an empty optional or a negative code.
 */
#include "util/file_utils.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/fs.h"
#include "temp_folder.h"
#include "common/base64.h"
#include "common/file_io.h"
#include "common/md5.h"

namespace kvq::util {
namespace {

using kvq::testing::ReadBytes;
using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;
namespace fs = std::filesystem;

class FileMethods : public ::testing::Test {
 protected:
  TempFolder dir_;
  // Built from dir_, so it must stay declared after it.
  const std::string missing_dir_file_ = dir_ / "no-such-folder/file.bin";
};

TEST_F(FileMethods, GetFileBase64AndMd5OfMissingEmptyAndUnreadableFilesAreEmpty) {
  WriteBytes(dir_.path() / "empty.bin", "");
  // An empty file gives the same answers as a missing one or a folder, not the digest of zero
  // bytes.
  for (const std::string& path : {dir_ / "missing.bin", dir_ / "empty.bin", dir_.path().string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(GetFileBase64(path), "");
    EXPECT_EQ(GetFileMd5(path), "");
    EXPECT_FALSE(ReadWholeFile(path).has_value());
  }
}

TEST_F(FileMethods, GetFileBase64AndMd5OfLargeFileMatchTheInMemoryCodecs) {
  // Odd length across several read chunks, so the chunk seams are exercised.
  std::string bytes(3 * 64 * 1024 * 2 + 5, '\0');
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string path = dir_ / "large.bin";
  WriteBytes(path, bytes);
  // The 393221 bytes leave a remainder of 2 when divided by 3, so the last base64 group is a
  // partial one.
  EXPECT_EQ(GetFileBase64(path), Base64Encode(bytes));
  EXPECT_EQ(GetFileMd5(path), Md5Hex(bytes));
  std::optional<std::vector<std::uint8_t>> read = ReadWholeFile(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(std::string(read->begin(), read->end()), bytes);
}

TEST_F(FileMethods, GetFileMd5IsLowerCaseHex) {
  const std::string path = dir_ / "abc.txt";
  WriteBytes(path, "abc");
  EXPECT_EQ(GetFileMd5(path), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(FileMethods, Base64ToFileCodesAndLenientDecoding) {
  const std::string path = dir_ / "out.bin";
  // Empty input is refused before the target is touched, so no file appears.
  EXPECT_EQ(Base64ToFile("", path), -1);
  EXPECT_FALSE(fs::exists(path));

  EXPECT_EQ(Base64ToFile("Zm9vYmFy\r\nZm9v", path), 0);
  EXPECT_EQ(ReadBytes(path), "foobar");  // only what came before the line break

  WriteBytes(path, "a much longer previous content");
  // Decodes to the four bytes 00 01 02 FF, and nothing of the longer old content may remain. The
  // expected string needs its explicit length because it begins with a NUL.
  EXPECT_EQ(Base64ToFile("AAEC/w==", path), 0);
  EXPECT_EQ(ReadBytes(path), std::string("\x00\x01\x02\xff", 4));  // truncated, raw bytes

  // The missing parent folder is not created; the write fails with -6.
  EXPECT_EQ(Base64ToFile("Zm9v", missing_dir_file_), -6);
}

TEST_F(FileMethods, WriteFileCodesAndExactBytes) {
  const std::string path = dir_ / "text.txt";
  // Empty content and an empty path both give -1, unlike a file that cannot be written, which
  // gives -6.
  EXPECT_EQ(WriteFile("", path), -1);
  EXPECT_EQ(WriteFile("x", ""), -1);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(WriteFile("x", missing_dir_file_), -6);

  // GBK text, a NUL and CR LF go in unchanged: no terminator, no conversion.
  const std::string content = std::string("中文\r\n", 6) + std::string("a\0b", 3);
  // The explicit lengths carry the NUL along: two GBK characters of two bytes plus CR LF make 6,
  // and "a", NUL, "b" make 3, so 9 bytes must come back.
  EXPECT_EQ(WriteFile(content, path), 0);
  EXPECT_EQ(ReadBytes(path), content);
}

TEST_F(FileMethods, DeleteLocalFileDeletesOnceThenFails) {
  const std::string path = dir_ / "gone.bin";
  WriteBytes(path, "x");
  EXPECT_EQ(DeleteLocalFile(path), 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(DeleteLocalFile(path), -6);
  // An empty name is -6 here, not the -1 that WriteFile gives.
  EXPECT_EQ(DeleteLocalFile(""), -6);
}

TEST_F(FileMethods, GbkAndPublicFolderPathsReachTheMappedFiles) {
  // A GBK file name is a UTF-8 name on disk.
  const std::string gbk_name = dir_ / "照片.bin";
  ASSERT_EQ(WriteFile("photo", gbk_name), 0);
  // Reading back through the UTF-8 name, not the GBK one, shows that the name was converted and
  // not just used the same way twice.
  EXPECT_EQ(ReadBytes(dir_.path() / fs::path(u8"照片.bin")), "photo");
  EXPECT_EQ(GetFileBase64(gbk_name), "cGhvdG8=");
  EXPECT_EQ(DeleteLocalFile(gbk_name), 0);

  const std::string public_name = "C:\\Users\\Public\\kvq-util-test.bin";
  ASSERT_EQ(Base64ToFile("cHVibGlj", public_name), 0);
  EXPECT_EQ(ReadBytes(fs::path(plat::PublicDir()) / "kvq-util-test.bin"), "public");
  // The file lies in the public folder, not in dir_, so this call both checks the mapping for
  // deletes and clears the file away.
  EXPECT_EQ(DeleteLocalFile(public_name), 0);
}

}  // namespace
}  // namespace kvq::util
