#include <gtest/gtest.h>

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

TEST(TransactionLog, LinesAreFlushedCrLfTerminatedAndTheFileStartsAfresh) {
  test::ScratchDir dir;
  const std::string path = dir.File("log.txt");
  test::WriteFileBytes(path, "old contents\r\n");
  TransactionLog log;
  log.Text("ignored while closed");
  ASSERT_TRUE(log.Open(path));
  log.Text(std::string_view("text\0after", 10));
  log.Bytes("a\0b", 3);
  log.Printf("接收tag=%d", -7);
  // Read back while the log is still open: every line is already on disk.
  const std::string all = test::ReadFileBytes(path);
  EXPECT_EQ(all.find("old contents"), std::string::npos);
  EXPECT_EQ(test::LogTexts(path), (std::vector<std::string>{"text", std::string("a\0b", 3), "接收tag=-7"}));
  const std::string first_line = all.substr(0, all.find("\r\n"));
  EXPECT_NE(first_line.find("毫秒:text"), std::string::npos);
  log.Close();
  log.Text("after close");
  EXPECT_EQ(test::LogTexts(path).size(), 3u);
}

TEST(TransactionLog, LinesFromManyThreadsNeverInterleave) {
  test::ScratchDir dir;
  const std::string path = dir.File("log.txt");
  TransactionLog log;
  ASSERT_TRUE(log.Open(path));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      const std::string text(200, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) log.Text(text);
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = test::LogTexts(path);
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) {
    ASSERT_EQ(l.size(), 200u);
    EXPECT_EQ(l.find_first_not_of(l[0]), std::string::npos);
  }
}

}  // namespace
}  // namespace kvq
