// The built-in answers register themselves from their own files: every
// *_defaults.cpp of sim/defaults must have kept its registration through the
// link (the list of files comes from the build), and the families together
// must be what InstallDefaultHandlers installs, with no tag claimed twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "sim/handler_registry.h"

namespace kvq::sim {
namespace {

// "camera_frames,cancel,..." from the object library's *_defaults.cpp files.
std::vector<std::string> FamiliesInTheTree() {
  std::vector<std::string> names;
  std::istringstream in(KVQ_SIM_DEFAULT_FILES);
  for (std::string name; std::getline(in, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<int> HandledTags(const HandlerRegistry& r) {
  std::vector<int> tags;
  for (int t = 0; t < 256; ++t) {
    if (r.FindHandler(static_cast<std::uint8_t>(t)) != nullptr) tags.push_back(t);
  }
  return tags;
}

TEST(SimDefaultsTest, EveryDefaultsFileRegisteredItsFamilyOnce) {
  const std::vector<std::string> tree = FamiliesInTheTree();
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(DefaultFamilies(), tree);
}

TEST(SimDefaultsTest, FamiliesTogetherAreTheDefaultsAndClaimNoTagTwice) {
  std::vector<int> from_families;
  std::vector<std::string> owner(256);
  for (const std::string& family : DefaultFamilies()) {
    HandlerRegistry alone;
    ASSERT_TRUE(InstallDefaultFamily(family, alone)) << family;
    for (int t : HandledTags(alone)) {
      EXPECT_TRUE(owner[t].empty()) << "tag " << t << ": " << owner[t] << " and " << family;
      owner[t] = family;
      from_families.push_back(t);
    }
  }
  std::sort(from_families.begin(), from_families.end());
  from_families.erase(std::unique(from_families.begin(), from_families.end()),
                      from_families.end());

  HandlerRegistry all;
  EXPECT_TRUE(HandledTags(all).empty());
  InstallDefaultHandlers(all);
  EXPECT_EQ(HandledTags(all), from_families);
  EXPECT_FALSE(InstallDefaultFamily("no_such_family", all));
}

}  // namespace
}  // namespace kvq::sim
