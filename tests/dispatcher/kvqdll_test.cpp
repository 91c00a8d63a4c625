// The device library's ordinal table and its argument checks.
#include <gtest/gtest.h>

#include <set>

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

TEST(KvqDllTest, ArgumentChecksComeBeforeTheTerminal) {
  // An unusable payment time-out and missing texts: nothing is sent.
  EXPECT_EQ(KVQDll_13("code", "info", 5, nullptr), -1);
  EXPECT_EQ(KVQDll_65(nullptr, "server", 80, "/", "", 0, 0, nullptr), -1);
  EXPECT_EQ(KVQDll_45(nullptr, nullptr), -1);
  EXPECT_EQ(KVQDll_10(nullptr, nullptr, nullptr, nullptr, 10, nullptr), -1);
}

}  // namespace
