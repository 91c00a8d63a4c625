/*
 * Tests where a module looks for its configuration and where it puts its log. PathGetModuleDir and
 * PathGetLogDir fill a caller's buffer and can be overridden by KVQ_MODULE_DIR, while ConfigDirFor
 * and LogDirFor take all their input as arguments.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "path/layout.h"
#include "path/path.h"
#include "platform/fs.h"
#include "platform/text.h"

// Asks from inside another module, so the answer must depend on who calls and not on the running
// program.
extern "C" int PathProbeModuleDir(char* buffer);

namespace kvq::plat {
namespace {

class PathTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process and would otherwise reach the tests that follow.
  void TearDown() override { ::unsetenv("KVQ_MODULE_DIR"); }
  char buf_[KVQ_PATH_BUFFER_SIZE];
};

TEST_F(PathTest, GivesTheDirectoryOfTheCallingModule) {
  ::unsetenv("KVQ_MODULE_DIR");
  ASSERT_EQ(PathGetModuleDir(buf_), 0);
  EXPECT_EQ(std::string(buf_), ExecutableDir());
  // Outside the packaged layout the log lies beside config.ini.
  ASSERT_EQ(PathGetLogDir(buf_), 0);
  EXPECT_EQ(std::string(buf_), ExecutableDir());
  ASSERT_EQ(PathProbeModuleDir(buf_), 0);
  EXPECT_EQ(std::string(buf_), ExecutableDir() + "path_probe/");
}

// A slash is added only where one is missing. With 257 letters the result has 259 bytes, or 260
// with the closing zero; one letter more is refused.
TEST_F(PathTest, EnvironmentOverridesInGbkWithinTheBuffer) {
  struct Case {
    std::string env;  // native (UTF-8)
    int rc;
    std::string expect;  // GBK
  } cases[] = {
      {"/opt/kvq", 0, "/opt/kvq/"},
      {"/opt/kvq/", 0, "/opt/kvq/"},
      {reinterpret_cast<const char*>(u8"/opt/柜台"), 0, "/opt/柜台/"},
      {"/" + std::string(257, 'a'), 0, "/" + std::string(257, 'a') + "/"},  // 259 bytes fit
      {"/" + std::string(258, 'a'), -1, ""},
      {reinterpret_cast<const char*>(u8"/opt/😀"), -1, ""},  // no GBK form
  };
  for (const Case& c : cases) {
    ::setenv("KVQ_MODULE_DIR", c.env.c_str(), 1);
    // Filled with x so that neither an earlier result nor a lucky zero byte can pass. On failure
    // the buffer must hold an empty string.
    std::fill(std::begin(buf_), std::end(buf_), 'x');
    EXPECT_EQ(PathGetModuleDir(buf_), c.rc) << c.env;
    EXPECT_EQ(std::string(buf_), c.expect) << c.env;
    std::fill(std::begin(buf_), std::end(buf_), 'x');
    EXPECT_EQ(PathGetLogDir(buf_), c.rc) << c.env;
    EXPECT_EQ(std::string(buf_), c.expect) << c.env;
  }
  EXPECT_EQ(PathGetModuleDir(nullptr), -1);
  EXPECT_EQ(PathGetLogDir(nullptr), -1);
}

// Installed modules read config.ini from the system folder and log where the
// running user may write; everything else keeps one folder.
TEST(PackagedLayout, ConfigAndLogFolders) {
  const pathlib::Layout layout{"/usr/lib/kvq/", "/etc/kvq/", "/var/log/kvq/"};
  // The installed layout applies only if module_dir is the program directory, with or without its
  // final slash. Root then logs to the system folder whatever state_home says; others use
  // state_home, then home, and get an empty path if both are empty.
  struct Case {
    std::string module_dir;
    bool root;
    std::string state_home, home;
    std::string config, log;
  } cases[] = {
      {"/usr/lib/kvq/", true, "", "/root", "/etc/kvq/", "/var/log/kvq/"},
      {"/usr/lib/kvq", true, "/root/.st", "/root", "/etc/kvq/", "/var/log/kvq/"},
      {"/usr/lib/kvq/", false, "/home/t/.st", "/home/t", "/etc/kvq/", "/home/t/.st/kvq/"},
      {"/usr/lib/kvq/", false, "", "/home/t", "/etc/kvq/", "/home/t/.local/state/kvq/"},
      // A relative XDG_STATE_HOME is to be ignored.
      {"/usr/lib/kvq/", false, "st", "/home/t/", "/etc/kvq/", "/home/t/.local/state/kvq/"},
      {"/usr/lib/kvq/", false, "", "", "/etc/kvq/", ""},
      // Not the program directory itself: a build tree, a copy, a neighbour.
      {"/opt/kvq/", true, "", "/root", "/opt/kvq/", "/opt/kvq/"},
      {"/usr/lib/kvq/sub/", false, "", "/home/t", "/usr/lib/kvq/sub/", "/usr/lib/kvq/sub/"},
      {"/usr/lib/kvqx/", false, "", "/home/t", "/usr/lib/kvqx/", "/usr/lib/kvqx/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathlib::ConfigDirFor(layout, c.module_dir), c.config) << c.module_dir;
    EXPECT_EQ(pathlib::LogDirFor(layout, c.module_dir, c.root, c.state_home, c.home), c.log)
        << c.module_dir << " root=" << c.root << " state=" << c.state_home << " home=" << c.home;
  }
}

}  // namespace
}  // namespace kvq::plat
