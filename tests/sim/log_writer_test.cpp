// The simulator program's log writer: lines from many threads at once reach
// the file whole, each thread's in its order, nothing is left behind when
// the writer goes, and while it lives every line goes out soon, whether it
// finds the writer idle or busy with the line before.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_cli/log_writer.h"
#include "test_support/temp_dir.h"
#include "test_support/wait.h"

namespace kvq::sim {
namespace {

TEST(LogWriter, EveryLineArrivesWholeAndInItsThreadsOrder) {
  testsupport::TempDir dir;
  const std::string path = dir.File("sim.log");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  {
    LogWriter log(out);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i) log.Add("[tcp#" + std::to_string(t) + "] line " + std::to_string(i));
      });
    }
    for (auto& th : threads) th.join();
    log.Add("stopping");
  }  // the writer is gone: everything must be in the file now
  std::fclose(out);

  std::ifstream in(path);
  std::string line;
  std::map<int, int> next;
  int count = 0;
  std::string last;
  while (std::getline(in, line)) {
    ++count;
    last = line;
    // "HH:MM:SS.mmm " before the text.
    ASSERT_GT(line.size(), 13u) << line;
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[8], '.');
    int thread = -1, index = -1;
    if (std::sscanf(line.c_str() + 13, "[tcp#%d] line %d", &thread, &index) == 2) {
      EXPECT_EQ(index, next[thread]) << line;
      next[thread] = index + 1;
    }
  }
  EXPECT_EQ(count, kThreads * kLines + 1);
  EXPECT_EQ(last.substr(13), "stopping");
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LogWriter, LinesGoOutWhileTheWriterLives) {
  testsupport::TempDir dir;
  const std::string path = dir.File("sim.log");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    LogWriter log(out);
    // The first finds the writer idle; the second comes while the writer
    // still lingers after writing the first, and wakes nobody.
    log.Add("first");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Slurp(path).find("first\n") != std::string::npos; }));
    log.Add("second");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Slurp(path).find("second\n") != std::string::npos; }));
  }
  std::fclose(out);
}

}  // namespace
}  // namespace kvq::sim
