/*
 * Tests reading and writing INI settings in GBK text. Each test gets its own directory with a
 * fixture file, and the tests read values through GetProfileString and GetProfileInt or change
 * them through WriteProfileString, then compare whole files byte by byte. Lookups ignore letter
 * case, and writes must leave all other lines alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/profile.h"
#include "test_support/temp_dir.h"

namespace kvq::plat {
namespace {

// Binary mode keeps the line ends as they are in the file, which the byte comparisons depend on.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "癆" and "癮" differ only in a second byte that looks like 'A' / 'a';
    // "乚" ends in the byte of ']'.
    WriteAll(ini_,
             "; settings\r\n"
             "[电脑与设备通信模式]\r\n"
             "Mode = 1 \r\n"
             "[网络版]\r\n"
             "ip=  192.168.0.9  \r\n"
             "port=5050abc\r\n"
             "neg=-12\r\n"
             "plus=+7\r\n"
             "word=abc\r\n"
             "empty=\r\n"
             "quoted=\"  spaced  \"\r\n"
             "name=中文值\r\n"
             "\r\n"
             "[Other]\r\n"
             "IP=10.0.0.1\r\n"
             "[癆]\r\n"
             "k=upper\r\n"
             "[乚]\r\n"
             "k=bracket\r\n"
             "[Other]\r\n"
             "late=second section of the same name is not used\r\n");
  }
  testsupport::TempDir dir_;
  // Declared after dir_ because its initialiser needs the directory.
  std::string ini_ = dir_.File("config.ini");
};

TEST_F(ProfileTest, GetStringCases) {
  // The size counts the closing zero, so 4 leaves room for "192". For the name, 4 leaves three
  // bytes, and since each character takes two, only the first is returned. A default loses its
  // trailing blanks but keeps its leading ones. A key that is present but empty gives an empty
  // string, not the default.
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    std::size_t size;
    std::string expect;
  } cases[] = {
      {"网络版", "ip", "x", 100, "192.168.0.9"},
      {"网络版", "IP", "x", 100, "192.168.0.9"},
      {"other", "ip", "x", 100, "10.0.0.1"},
      {"网络版", "missing", "192.168.0.106", 100, "192.168.0.106"},
      {"no such section", "ip", " def  ", 100, " def"},
      {"网络版", "ip", "x", 4, "192"},
      {"网络版", "ip", "x", 1, ""},
      {"网络版", "ip", "x", 0, ""},
      {"网络版", "name", "", 4, "中"},  // a two-byte character is not cut
      {"网络版", "name", "", 5, "中文"},
      {"网络版", "quoted", "", 100, "  spaced  "},
      {"网络版", "empty", "d", 100, ""},
      {"癆", "k", "", 100, "upper"},
      {"癮", "k", "none", 100, "none"},  // not a case variant of the other
      {"乚", "k", "", 100, "bracket"},
      {"Other", "late", "no", 100, "no"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetProfileString(c.section, c.key, c.def, c.size, ini_), c.expect)
        << c.section << "/" << c.key << " size " << c.size;
  }
  EXPECT_EQ(GetProfileString("网络版", "ip", "def", 100, dir_.File("none.ini")), "def");
}

TEST_F(ProfileTest, GetIntTakesLeadingDigits) {
  // Reading stops at the first character that is not a digit, after an optional sign: "5050abc"
  // gives 5050 and the address gives 192. Text without leading digits gives 0, while an empty
  // value gives the default, unlike in GetProfileString.
  struct Case {
    const char* section;
    const char* key;
    int expect;
  } cases[] = {
      {"电脑与设备通信模式", "mode", 1}, {"网络版", "port", 5050}, {"网络版", "neg", -12},
      {"网络版", "plus", 7},             {"网络版", "word", 0},    {"网络版", "ip", 192},
      {"网络版", "empty", 99},           {"网络版", "missing", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(GetProfileInt(c.section, c.key, 99, ini_), c.expect) << c.key;
  // A missing file is no error: the default comes back unchanged, negative or not.
  EXPECT_EQ(GetProfileInt("a", "b", -3, dir_.File("none.ini")), -3);
}

TEST_F(ProfileTest, WriteCreatesTheFileWithWindowsLineEnds) {
  std::string path = dir_.File("new.ini");
  ASSERT_TRUE(WriteProfileString("电脑与设备通信模式", "Mode", "0", path));
  // The section header is written along with the key, because the file did not exist before.
  EXPECT_EQ(ReadAll(path), "[电脑与设备通信模式]\r\nMode=0\r\n");
  EXPECT_EQ(GetProfileInt("电脑与设备通信模式", "Mode", 5, path), 0);
  EXPECT_FALSE(WriteProfileString("s", "k", "v", dir_.File("no/such/dir.ini")));
  EXPECT_FALSE(WriteProfileString("s", "k", "a\r\n[evil]", path)) << "a value cannot add lines";
  EXPECT_FALSE(WriteProfileString("s", "", "v", path));
}

TEST_F(ProfileTest, WriteChangesOnlyItsLineAndKeepsLineEnds) {
  std::string path = dir_.File("lf.ini");
  WriteAll(path, "# top\n[A]\nKey = old\nother=1\n\n[B]\nx=2\n");
  // Finds [A] and Key despite the different case. The file's spelling of the key stays, but the
  // blanks around the equals sign go.
  ASSERT_TRUE(WriteProfileString("a", "KEY", "new", path));
  // A new key goes after the last setting of its section and before the blank line, so it does not
  // slip into the gap before [B].
  ASSERT_TRUE(WriteProfileString("A", "added", "3", path));
  // An unknown section is added at the end, with the bare line feeds this file already uses.
  ASSERT_TRUE(WriteProfileString("C", "c", "4", path));
  EXPECT_EQ(ReadAll(path), "# top\n[A]\nKey=new\nother=1\nadded=3\n\n[B]\nx=2\n[C]\nc=4\n");

  // The big fixture file: one value changes, every other byte stays.
  std::string before = ReadAll(ini_);
  ASSERT_TRUE(WriteProfileString("网络版", "port", "6060", ini_));
  std::string after = ReadAll(ini_);
  std::string expected = before;
  // The 12 characters of "port=5050abc" are replaced as a whole, so the old trailing letters must
  // disappear too.
  expected.replace(expected.find("port=5050abc"), 12, "port=6060");
  EXPECT_EQ(after, expected);
}

TEST_F(ProfileTest, WriteToAFileWithoutFinalLineEnd) {
  std::string path = dir_.File("noeol.ini");
  // The last line has no line end. One must be added before the new key, or the file would read
  // "k=1j=2".
  WriteAll(path, "[A]\r\nk=1");
  ASSERT_TRUE(WriteProfileString("A", "j", "2", path));
  ASSERT_TRUE(WriteProfileString("B", "k", "3", path));
  EXPECT_EQ(ReadAll(path), "[A]\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n");
}

// Settings are read on every exchange, so an unchanged file is not read
// again; any change must still be seen by the next read, even one that
// keeps the size and puts the modification time back.
TEST_F(ProfileTest, AChangedFileIsSeenByTheNextRead) {
  const std::string path = dir_.File("kept.ini");
  WriteAll(path, "[s]\r\nk=one\r\n");
  // Remembers the old times so that they can be put back after the file is changed.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // A file changed within the last two seconds is never kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // The first read may keep the content and the second may be answered from it, so the change
  // below is tested against a kept copy.
  EXPECT_EQ(GetProfileString("s", "k", "", 100, path), "one");
  EXPECT_EQ(GetProfileString("s", "k", "", 100, path), "one");

  // "two" is as long as "one", so the size does not give the change away.
  WriteAll(path, "[s]\r\nk=two\r\n");
  // Access and modification time can be set back, but utimensat cannot restore the inode's change
  // time, so a trace of the change remains.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(GetProfileString("s", "k", "", 100, path), "two");

  // A change made through WriteProfileString must show at once as well, without any pause before
  // the read.
  ASSERT_TRUE(WriteProfileString("s", "k", "six", path));
  EXPECT_EQ(GetProfileString("s", "k", "", 100, path), "six");
}

}  // namespace
}  // namespace kvq::plat
