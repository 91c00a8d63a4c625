#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "devicelink/transaction_log.h"
#include "test_support.h"

namespace kvq {
namespace {

TEST(TransactionLog, PrefixHasNoLeadingZeros) {
  EXPECT_EQ(TransactionLog::Prefix({2019, 11, 3, 6, 5, 7, 9}), "2019年11月3日6时5分7秒9毫秒:");
  EXPECT_EQ(TransactionLog::Prefix({2020, 1, 31, 23, 59, 59, 999}), "2020年1月31日23时59分59秒999毫秒:");
}

// What an earlier run wrote stays: a crash's log survives the restart.
TEST(TransactionLog, LinesAreFlushedCrLfTerminatedAndOpeningAppends) {
  test::ScratchDir dir;
  const std::string path = dir.File("log.txt");
  test::WriteFileBytes(path, "old contents\r\n");
  TransactionLog log;
  log.Text("ignored while closed");
  ASSERT_TRUE(log.Open(path));
  log.Text(std::string_view("text\0after", 10));
  // A message goes in as its summary: raw control bytes cannot break a line.
  log.Bytes("a\0b\r\n", 5);
  log.Printf("接收tag=%d", -7);
  // Read back while the log is still open: every line is already on disk.
  const std::string all = test::ReadFileBytes(path);
  ASSERT_EQ(all.find("old contents\r\n"), 0u);
  EXPECT_EQ(test::LogTexts(path),
            (std::vector<std::string>{"old contents", "text", "a\\x00b\\r\\n", "接收tag=-7"}));
  const std::string second_line = all.substr(all.find("\r\n") + 2);
  EXPECT_NE(second_line.substr(0, second_line.find("\r\n")).find("毫秒:text"), std::string::npos);
  log.Close();
  log.Text("after close");
  EXPECT_EQ(test::LogTexts(path).size(), 4u);
  // Opened again (the next start): appended after the earlier lines.
  ASSERT_TRUE(log.Open(path));
  log.Text("next start");
  EXPECT_EQ(test::LogTexts(path).back(), "next start");
  EXPECT_EQ(test::LogTexts(path).size(), 5u);
}

// Lines from many threads, through one log or through two opened on the same
// file (two programs logging to it: the service and a control run by root,
// say): every line arrives whole and none overwrites another.
TEST(TransactionLog, LinesFromManyThreadsNeverInterleave) {
  struct Case {
    int logs;
    std::size_t line_bytes;
  };
  for (const Case c : {Case{1, 200}, Case{2, 3000}}) {
    SCOPED_TRACE(c.logs);
    test::ScratchDir dir;
    const std::string path = dir.File("log.txt");
    TransactionLog logs[2];
    for (int l = 0; l < c.logs; ++l) ASSERT_TRUE(logs[l].Open(path));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      TransactionLog& log = logs[t % c.logs];
      threads.emplace_back([&log, t, &c] {
        const std::string text(c.line_bytes, static_cast<char>('a' + t));
        for (int i = 0; i < 200; ++i) log.Text(text);
      });
    }
    for (auto& th : threads) th.join();
    const auto lines = test::LogTexts(path);
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& l : lines) {
      ASSERT_EQ(l.size(), c.line_bytes);
      EXPECT_EQ(l.find_first_not_of(l[0]), std::string::npos);
    }
  }
}

// The log holds what the terminal was told: readable by its owner and the
// log's group only. Something else in the log's place is never written to,
// and opening it never blocks.
TEST(TransactionLog, CreatedForOwnerAndGroupOnlyAndOnlyARegularFile) {
  namespace fs = std::filesystem;
  using fs::perms;
  test::ScratchDir dir;
  const std::string fresh = dir.File("fresh.txt");
  {
    TransactionLog log;
    ASSERT_TRUE(log.Open(fresh));
  }
  EXPECT_EQ(fs::status(fresh).permissions(),
            perms::owner_read | perms::owner_write | perms::group_read);
  if (::geteuid() == 0) {
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    if (const group* adm = ::getgrnam("adm")) {
      EXPECT_EQ(st.st_gid, adm->gr_gid);
    }
  } else {
    std::printf("not root: the log's group adm is not checked\n");
  }

  // A log an older version left world-readable is closed to others.
  const std::string old = dir.File("old.txt");
  test::WriteFileBytes(old, "earlier\r\n");
  fs::permissions(old, perms::owner_read | perms::owner_write | perms::group_read |
                           perms::group_write | perms::others_read);
  {
    TransactionLog log;
    ASSERT_TRUE(log.Open(old));
  }
  EXPECT_EQ(fs::status(old).permissions(),
            perms::owner_read | perms::owner_write | perms::group_read);

  const std::string target = dir.File("target.txt");
  test::WriteFileBytes(target, "untouched");
  const std::string link = dir.File("link.txt");
  fs::create_symlink(target, link);
  const std::string fifo = dir.File("fifo.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.File("folder.txt");
  fs::create_directory(folder);
  for (const std::string& path : {link, fifo, folder}) {
    TransactionLog log;
    EXPECT_FALSE(log.Open(path)) << path;
    log.Text("never written");
  }
  EXPECT_EQ(test::ReadFileBytes(target), "untouched");
}

}  // namespace
}  // namespace kvq
