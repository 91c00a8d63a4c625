// The caps of every download: total time, body size, where redirects may go,
// and their settings in config.ini.
#include <gtest/gtest.h>

#include <chrono>

#include "local_server.h"
#include "temp_folder.h"
#include "util/http.h"
#include "util/http_utils.h"

namespace kvq::util {
namespace {

using kvq::testing::LocalServer;
using kvq::testing::ReadBytes;
using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;
namespace fs = std::filesystem;

// One server serves all tests of the suite, while the limits are set before and put back after
// each test.
class DownloadCaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = LocalServer::Start({"/usr/bin/python3", KVQ_HOSTILE_SERVER_SCRIPT, "{port_file}"}).release();
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "no local HTTP server";
    // The limits apply to the whole process. These small values let a test exceed them within
    // seconds.
    SetDownloadLimits({/*total_ms=*/1500, /*max_bytes=*/100000});
  }
  // Runs after a failed test too, so the small limits do not leak into later tests.
  void TearDown() override { SetDownloadLimits(DownloadLimits{}); }

  static LocalServer* server_;
  TempFolder dir_;
};
LocalServer* DownloadCaps::server_ = nullptr;

TEST_F(DownloadCaps, OverACapFailsAndLeavesNoFile) {
  // The dripped 1000 bytes would take 500 s against a cap of 1.5 s. The announced 5000000000 does
  // not fit in 32 bits, so the length must be handled as a wider number.
  struct Case {
    std::string object;
    const char* why;
  } cases[] = {
      {"/drip/1000", "2 bytes a second: the total time cap ends it"},
      {"/endless", "no length announced: counted as it arrives"},
      {"/sized/100001", "one byte over the size cap"},
      {"/announce/5000000000", "announced beyond the cap: refused at once"},
      {"/redirect?file:///etc/passwd", "redirect to a local file"},
      {"/redirect?ftp://127.0.0.1/x", "redirect to another protocol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string target = dir_ / "target.bin";
    // Covers both downloads of a round: two time caps make 3 s, well under the 10 s allowed.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpDownloadFile(server_->Url(c.object), target), -6);
    EXPECT_FALSE(fs::exists(target));
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(DownloadToMemory(server_->Url(c.object), bytes));
    // Both ends come at the time cap at the latest (with room for a slow
    // machine), never at the minute of the stall limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

TEST_F(DownloadCaps, ABodyAtTheSizeCapAndARedirectToHttpAreFine) {
  const std::string target = dir_ / "target.bin";
  // Exactly max_bytes, so the cap is inclusive; the test above shows 100001 failing.
  EXPECT_EQ(HttpDownloadFile(server_->Url("/sized/100000"), target), 0);
  EXPECT_EQ(ReadBytes(target), std::string(100000, 's'));
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(DownloadToMemory(server_->Url("/redirect?" + server_->Url("/sized/10")), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ssssssssss");
}

TEST(DownloadLimitSettings, ReadFromConfigIni) {
  TempFolder dir;
  // Each setting falls back by itself: with only the size given, the time stays 60000. Zero,
  // negative numbers, letters and a number with trailing letters all give the default, which for
  // the size is 64 << 20 = 67108864 bytes.
  struct Case {
    const char* section_text;  // GBK
    std::int64_t total_ms;
    std::uint64_t max_bytes;
  } cases[] = {
      {"", 60000, 64u << 20},
      {"[网络下载]\r\n总超时毫秒=2500\r\n最大字节数=1048576\r\n", 2500, 1048576},
      {"[网络下载]\r\n最大字节数=5000000000\r\n", 60000, 5000000000u},
      {"[网络下载]\r\n总超时毫秒=0\r\n最大字节数=-3\r\n", 60000, 64u << 20},
      {"[网络下载]\r\n总超时毫秒=abc\r\n最大字节数=12x\r\n", 60000, 64u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section_text);
    const std::string ini = dir / "config.ini";
    // Another section comes first, so the reader has to find its own by name.
    WriteBytes(ini, std::string("[电脑与设备通信模式]\r\nMode=1\r\n") + c.section_text);
    const DownloadLimits limits = ReadDownloadLimits(ini);
    EXPECT_EQ(limits.total_ms, c.total_ms);
    EXPECT_EQ(limits.max_bytes, c.max_bytes);
  }
  // A missing file gives the defaults and is no error.
  EXPECT_EQ(ReadDownloadLimits(dir / "missing.ini").total_ms, 60000);
}

}  // namespace
}  // namespace kvq::util
