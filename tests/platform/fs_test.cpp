#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "platform/fs.h"
#include "platform/text.h"
#include "test_support/temp_dir.h"

extern "C" int PathProbeModuleDir(char* buffer);

namespace kvq::plat {
namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KVQ_PUBLIC_DIR", (dir_.path().string() + "/public").c_str(), 1); }
  void TearDown() override { ::unsetenv("KVQ_PUBLIC_DIR"); }
  testsupport::TempDir dir_;
};

TEST_F(FsTest, NativePathMapsThePublicFolderSeparatorsAndText) {
  const std::string pub = dir_.path().string() + "/public/";
  EXPECT_EQ(PublicDir(), pub);
  EXPECT_TRUE(std::filesystem::is_directory(pub)) << "created on use";
  struct Case {
    std::string gbk;
    std::string native;
  } cases[] = {
      {"C:\\Users\\Public\\TestTemp0.pdf", pub + "TestTemp0.pdf"},
      {"c:\\users\\PUBLIC\\sub\\a.jpg", pub + "sub/a.jpg"},
      {"C:/Users/Public/x.bmp", pub + "x.bmp"},
      {"C:\\Users\\Publicity\\x", "C:/Users/Publicity/x"},
      {"/tmp/a\\b.txt", "/tmp/a/b.txt"},
      {"/tmp/交易流程日志.txt", U8(u8"/tmp/交易流程日志.txt")},
      // The second byte of this character is 0x5C, not a separator.
      {"/tmp/\x81\x5C.txt", U8(u8"/tmp/乗.txt")},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NativePath(c.gbk), c.native) << c.gbk;
}

TEST_F(FsTest, FileHelpersWorkOnMappedPaths) {
  const std::string gbk_dir = Utf8ToGbk(dir_.path().string()) + "\\子目录\\深";
  const std::string gbk_file = gbk_dir + "\\签名.txt";
  EXPECT_FALSE(FileExists(gbk_file));
  EXPECT_EQ(FileSize(gbk_file), std::nullopt);
  EXPECT_EQ(OpenFile(gbk_file, "wb"), nullptr) << "no directory yet";
  ASSERT_TRUE(CreateDirectories(gbk_dir));
  EXPECT_TRUE(CreateDirectories(gbk_dir)) << "already there";
  EXPECT_EQ(FileSize(gbk_dir), std::nullopt) << "a directory has no file size";

  std::FILE* f = OpenFile(gbk_file, "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(dir_.path().string() + U8(u8"/子目录/深/签名.txt")));
  EXPECT_TRUE(FileExists(gbk_file));
  EXPECT_EQ(FileSize(gbk_file), 5u);
  EXPECT_TRUE(RemoveFile(gbk_file));
  EXPECT_FALSE(RemoveFile(gbk_file));
  EXPECT_FALSE(FileExists(gbk_file));

  f = OpenFile("C:\\Users\\Public\\TestTemp0.jpg", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(dir_.path().string() + "/public/TestTemp0.jpg"));
}

TEST_F(FsTest, ModuleDirectoriesAndEnvironment) {
  const std::string exe = ExecutableDir();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(exe + "platform_tests"));
  static int in_main_program = 0;
  EXPECT_EQ(ModuleDirOf(&in_main_program), exe);
  EXPECT_EQ(ModuleDirOf(reinterpret_cast<const void*>(&PathProbeModuleDir)), exe + "path_probe/");
  EXPECT_EQ(ModuleDirOf(nullptr), "");

  ::setenv("KVQ_TEST_VALUE", "v", 1);
  EXPECT_EQ(GetEnv("KVQ_TEST_VALUE"), "v");
  ::unsetenv("KVQ_TEST_VALUE");
  EXPECT_EQ(GetEnv("KVQ_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace kvq::plat
