// The device library's ordinal table and log hook.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devicelib/device_library.h"
#include "kvqdll/kvqdll.h"

namespace {

TEST(KvqDllTest, EveryExportIsReachableByItsOrdinalAndNothingElse) {
  const kvq::devicelib::DeviceLibrary lib = kvq::devicelib::BindKvqDll();
  EXPECT_TRUE(lib.Complete());
  std::set<KVQDllProc> distinct;
  int found = 0;
  for (int ordinal = -1; ordinal <= 300; ++ordinal) {
    if (KVQDllProc p = KVQDll_GetProc(ordinal)) {
      distinct.insert(p);
      ++found;
    }
  }
  EXPECT_EQ(found, 64);
  EXPECT_EQ(distinct.size(), 64u);
  EXPECT_EQ(KVQDll_GetProc(10), reinterpret_cast<KVQDllProc>(&KVQDll_10));
}

struct Lines {
  std::mutex mutex;
  std::vector<std::string> got;
};

void Collect(void* context, const char* line) {
  auto* lines = static_cast<Lines*>(context);
  std::lock_guard<std::mutex> lock(lines->mutex);
  lines->got.emplace_back(line);
}

TEST(KvqDllTest, UnsupportedExportsAnswerOneCodeAndReportIt) {
  Lines lines;
  KVQDll_SetLogHook(&Collect, &lines);
  EXPECT_EQ(KVQDll_231("left"), KVQDLL_NOT_SUPPORTED);
  KVQDll_SetLogHook(nullptr, nullptr);
  EXPECT_EQ(KVQDll_231("right"), KVQDLL_NOT_SUPPORTED);  // no hook: only the library's own log

  ASSERT_EQ(lines.got.size(), 1u);
  EXPECT_EQ(lines.got[0], "KVQDll导出231暂不支持,返回-100");
}

TEST(KvqDllTest, ArgumentChecksComeBeforeTheTerminal) {
  // An unusable payment time-out and missing texts: nothing is sent.
  EXPECT_EQ(KVQDll_13("code", "info", 5, nullptr), -1);
  EXPECT_EQ(KVQDll_65(nullptr, "server", 80, "/", "", 0, 0, nullptr), -1);
  EXPECT_EQ(KVQDll_45(nullptr, nullptr), -1);
  EXPECT_EQ(KVQDll_10(nullptr, nullptr, nullptr, nullptr, 10, nullptr), -1);
}

}  // namespace
