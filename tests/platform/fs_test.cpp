/*
 * Checks the platform file helpers against real files in a temporary folder made for each test.
 * Paths go in as GBK text, often in Windows form, and the results are looked up through
 * std::filesystem under their native UTF-8 names, so a mapping error shows on disk. Further tests
 * cover which kinds of file may be opened, how a path is followed into /proc, how a file is
 * replaced whole, and how a module's folder is found. The fixture points the public folder into
 * the temporary one through the environment, which the whole process shares.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fs_resolve.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "test_support/special_files.h"
#include "test_support/temp_dir.h"

// Only its address is taken here, as a sample of code that lives in a library under path_probe/
// and not in the test program.
extern "C" int PathProbeModuleDir(char* buffer);

namespace kvq::plat {
namespace {

// A u8 literal has type char8_t in C++20 and does not convert to std::string; reading its bytes as
// char is allowed.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class FsTest : public ::testing::Test {
 protected:
  // Only the variable is set. The folder itself is not made, so the tests can see it created on
  // first use.
  void SetUp() override { ::setenv("KVQ_PUBLIC_DIR", (dir_.path().string() + "/public").c_str(), 1); }
  void TearDown() override { ::unsetenv("KVQ_PUBLIC_DIR"); }
  testsupport::TempDir dir_;
};

// The prefix must match without regard to case or slash direction, yet end at a folder boundary:
// C:\Users\Publicity only shares its first letters and keeps its drive path, with the separators
// turned.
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
  // The native temporary path and the Windows-style tail are mixed on purpose: the forward slashes
  // must survive while the backslashes become separators.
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

  // Nothing in this test makes the public folder, so the mapping has to create it for this open to
  // succeed.
  f = OpenFile("C:\\Users\\Public\\TestTemp0.jpg", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(dir_.path().string() + "/public/TestTemp0.jpg"));
}

void Put(const std::filesystem::path& path, std::size_t n) { std::ofstream(path) << std::string(n, 'x'); }

// `open()`, failing the test when it blocks.
template <typename Open>
auto WithoutBlocking(Open open, const std::vector<std::filesystem::path>& fifos) {
  // Opening a FIFO can wait for its other end for ever, so the open runs under a five-second
  // limit. The result starts value-initialized, for the case where the open never assigns it.
  decltype(open()) result{};
  EXPECT_TRUE(testsupport::ReturnsWithin([&] { result = open(); }, std::chrono::seconds(5), fifos))
      << "the open blocked";
  return result;
}

// The limit passed below is 1024 bytes, so big.bin with 1025 is just over it. A socket cannot be
// opened at all and gives kCannotOpen, while a FIFO or a device is recognized by its type and
// gives kNotRegular.
TEST_F(FsTest, OnlyRegularFilesOutsideProcOpen) {
  const std::filesystem::path d = dir_.path();
  Put(d / "five.bin", 5);
  Put(d / "empty.bin", 0);
  Put(d / "big.bin", 1025);
  ASSERT_TRUE(testsupport::MakeFifo(d / "fifo"));
  std::filesystem::create_symlink(d / "fifo", d / "to-fifo");
  std::filesystem::create_directory(d / "folder");
  testsupport::BoundSocket socket(d / "socket");
  ASSERT_TRUE(socket.ok());
  // A file this process keeps open for itself, as the service its logs.
  Put(d / "own.log", 7);
  std::FILE* own = std::fopen((d / "own.log").c_str(), "rb");
  ASSERT_NE(own, nullptr);
  const std::string own_fd = std::to_string(::fileno(own));
  // This link lies outside /proc but leads to the process's own descriptor, so a check of the
  // path's text alone would let it through.
  std::filesystem::create_symlink("/proc/self/fd/" + own_fd, d / "to-own-fd");
  const std::vector<std::filesystem::path> fifos = {d / "fifo"};

  using R = FileRefusal;
  struct Case {
    std::string path;
    R refusal;
    std::uint64_t size;
  } cases[] = {
      {(d / "five.bin").string(), R::kNone, 5},
      {(d / "empty.bin").string(), R::kNone, 0},
      {(d / "big.bin").string(), R::kTooLarge, 0},
      {(d / "missing.bin").string(), R::kCannotOpen, 0},
      {(d / "fifo").string(), R::kNotRegular, 0},
      {(d / "to-fifo").string(), R::kNotRegular, 0},
      {(d / "folder").string(), R::kNotRegular, 0},
      {(d / "socket").string(), R::kCannotOpen, 0},
      {"/dev/ptmx", R::kNotRegular, 0},
      {"/dev/null", R::kNotRegular, 0},
      {"/proc/self/fd/" + own_fd, R::kOwnProcess, 0},
      {"/proc/thread-self/fd/" + own_fd, R::kOwnProcess, 0},
      {"/proc/" + std::to_string(::getpid()) + "/fd/" + own_fd, R::kOwnProcess, 0},
      {(d / "to-own-fd").string(), R::kOwnProcess, 0},
      {"/proc/self/environ", R::kOwnProcess, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string gbk = Utf8ToGbk(c.path);
    RegularFile f = WithoutBlocking([&] { return OpenRegularFile(gbk, 1024); }, fifos);
    EXPECT_EQ(f.refusal, c.refusal);
    // A file comes back exactly when there is no refusal, so a caller may test either one.
    EXPECT_EQ(f.file != nullptr, c.refusal == R::kNone);
    if (f.file != nullptr) {
      EXPECT_EQ(f.size, c.size);
      std::fclose(f.file);
    }
    // Every open of a path goes the same way, for reading and for writing:
    // nothing may write into the process's own log through its descriptor.
    for (const char* mode : {"rb", "r+b"}) {
      std::FILE* any = WithoutBlocking([&] { return OpenFile(gbk, mode); }, fifos);
      // OpenFile takes no size limit, so the file that was too large above opens here. Neither
      // mode creates or truncates, which leaves missing.bin missing and the sizes unchanged for
      // the next round.
      const bool regular = c.refusal == R::kNone || c.refusal == R::kTooLarge;
      EXPECT_EQ(any != nullptr, regular) << mode;
      if (any != nullptr) std::fclose(any);
    }
  }
  std::fclose(own);
  EXPECT_EQ(std::filesystem::file_size(d / "own.log"), 7u) << "the log is untouched";
}

// The walk that refuses /proc where the kernel has no openat2.
TEST_F(FsTest, PathWalkFindsTheWayIntoProc) {
  // The links cover an absolute target, a relative one, a chain and a loop. sub/up holds ../self,
  // which counts from sub, so it leads to self and from there to /proc/self.
  const std::filesystem::path d = dir_.path();
  Put(d / "plain", 1);
  std::filesystem::create_directory(d / "sub");
  std::filesystem::create_symlink("/proc/self", d / "self");
  std::filesystem::create_symlink("../self", d / "sub" / "up");
  std::filesystem::create_symlink("/proc", d / "proc");
  std::filesystem::create_symlink("plain", d / "to-plain");
  std::filesystem::create_symlink("loop", d / "loop");
  struct Case {
    std::string path;
    bool into_proc;
  } cases[] = {
      {"/proc/self/fd/0", true},
      {"/proc/self", true},
      {"/proc/1/environ", true},
      {"/tmp/../proc/self/fd/0", true},
      {"//proc//self/./fd/0", true},
      {(d / "self" / "fd" / "0").string(), true},
      {(d / "sub" / "up" / "environ").string(), true},  // a relative link
      {(d / "proc" / "self").string(), true},
      {(d / "plain").string(), false},
      {(d / "to-plain").string(), false},
      {(d / "proc" / ".." / "tmp").string(), false},
      {(d / "loop").string(), false},  // does not resolve: the open fails by itself
      {(d / "missing").string(), false},
      {"/proc", true},
  };
  // What counts is where the path ends once links are followed. With proc linked to /proc,
  // proc/../tmp climbs from /proc to the root and ends in /tmp, so it is false; folding the dots
  // as text would wrongly give a tmp inside the test folder.
  for (const Case& c : cases) EXPECT_EQ(detail::ResolvesIntoProc(c.path), c.into_proc) << c.path;
  // Relative to the working folder.
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The working folder belongs to the whole process. The checks before it is restored are EXPECTs,
  // which do not leave the test early.
  std::filesystem::current_path(d);
  EXPECT_TRUE(detail::ResolvesIntoProc("self/fd/0"));
  EXPECT_FALSE(detail::ResolvesIntoProc("plain"));
  std::filesystem::current_path(cwd);
}

TEST_F(FsTest, ReplacementPutsTheWholeFileInPlaceOrNothing) {
  const std::filesystem::path d = dir_.path();
  const std::string target = (d / "result.xml").string();
  // Directory order is unspecified, so the lists are compared only by count or when a single name
  // is expected.
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(d)) out.push_back(e.path().filename());
    return out;
  };
  Put(target, 3);
  {
    // The inner scope matters: leaving it destroys the replacement uncommitted, which must remove
    // the temporary file.
    FileReplacement r(target);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.Write("new", 3));
    EXPECT_EQ(names().size(), 2u) << "the temporary sits beside the target";
    EXPECT_EQ(std::filesystem::file_size(target), 3u) << "the old file until the commit";
    // Given up without a commit: the old file stays, the temporary goes.
  }
  EXPECT_EQ(names(), std::vector<std::string>{"result.xml"});

  ASSERT_TRUE(ReplaceFile(target, "fresh content", 13));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fresh content");
  EXPECT_EQ(names(), std::vector<std::string>{"result.xml"});

  // The mode a plain create gives: the umask's for a new file, the old
  // file's when one is replaced.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const std::string fresh = (d / "fresh.xml").string();
  ASSERT_TRUE(ReplaceFile(fresh, "x", 1));
  // With a umask of 022 this is 0666 less 022, or 0644.
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(fresh).permissions()),
            0666u & ~static_cast<unsigned>(mask));
  // Narrowed to 0600, which differs from what a usual umask gives, so the next check can tell a
  // kept mode from a fresh one.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(ReplaceFile(target, "private", 7));
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(target).permissions()), 0600u);
  std::filesystem::remove(fresh);

  // A link at the path is replaced, not written through.
  Put(d / "elsewhere", 4);
  std::filesystem::create_symlink(d / "elsewhere", d / "link.xml");
  ASSERT_TRUE(ReplaceFile((d / "link.xml").string(), "ab", 2));
  EXPECT_FALSE(std::filesystem::is_symlink(d / "link.xml"));
  EXPECT_EQ(std::filesystem::file_size(d / "elsewhere"), 4u);

  // These targets must fail: a missing parent folder, a path ending in a slash and so without a
  // file name, an empty path, and an existing folder.
  EXPECT_FALSE(ReplaceFile((d / "no-folder" / "x").string(), "ab", 2));
  EXPECT_FALSE(ReplaceFile(d.string() + "/", "ab", 2));
  EXPECT_FALSE(ReplaceFile("", "ab", 2));
  std::filesystem::create_directory(d / "folder");
  EXPECT_FALSE(ReplaceFile((d / "folder").string(), "ab", 2)) << "a folder is not replaced";
  EXPECT_TRUE(std::filesystem::is_directory(d / "folder"));
}

TEST_F(FsTest, ModuleDirectoriesAndEnvironment) {
  const std::string exe = ExecutableDir();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(exe + "platform_tests"));
  // Static, so that its address lies in the program's own image; a stack address would belong to
  // no module.
  static int in_main_program = 0;
  EXPECT_EQ(ModuleDirOf(&in_main_program), exe);
  // An address inside a library gives that library's folder and not the program's.
  EXPECT_EQ(ModuleDirOf(reinterpret_cast<const void*>(&PathProbeModuleDir)), exe + "path_probe/");
  EXPECT_EQ(ModuleDirOf(nullptr), "");

  ::setenv("KVQ_TEST_VALUE", "v", 1);
  EXPECT_EQ(GetEnv("KVQ_TEST_VALUE"), "v");
  ::unsetenv("KVQ_TEST_VALUE");
  // An unset variable gives nullopt, which keeps it distinct from one set to a value.
  EXPECT_EQ(GetEnv("KVQ_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace kvq::plat
