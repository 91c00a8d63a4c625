#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "path/path.h"
#include "platform/fs.h"
#include "platform/text.h"

extern "C" int PathProbeModuleDir(char* buffer);

namespace kvq::plat {
namespace {

class PathTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("KVQ_MODULE_DIR"); }
  char buf_[KVQ_PATH_BUFFER_SIZE];
};

TEST_F(PathTest, GivesTheDirectoryOfTheCallingModule) {
  ::unsetenv("KVQ_MODULE_DIR");
  ASSERT_EQ(PathGetModuleDir(buf_), 0);
  EXPECT_EQ(std::string(buf_), ExecutableDir());
  ASSERT_EQ(PathProbeModuleDir(buf_), 0);
  EXPECT_EQ(std::string(buf_), ExecutableDir() + "path_probe/");
}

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
    std::fill(std::begin(buf_), std::end(buf_), 'x');
    EXPECT_EQ(PathGetModuleDir(buf_), c.rc) << c.env;
    EXPECT_EQ(std::string(buf_), c.expect) << c.env;
  }
  EXPECT_EQ(PathGetModuleDir(nullptr), -1);
}

}  // namespace
}  // namespace kvq::plat
