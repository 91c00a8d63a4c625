/*
 * Checks how server options, peer limits and client rules are read from an ini file, and which
 * defaults apply when the file or a usable value is missing. The fixture gives each test its own
 * temporary directory; Write replaces the file there and the loaders read it through the path in
 * ini_. Peer limits are loaded after the server options, because their total has to match
 * max_connections.
 */
#include "service/service_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kvq::service {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path keeps tests of this fixture from sharing a file.
    dir_ = std::filesystem::temp_directory_path() /
           ("kvq-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    ini_ = (dir_ / "config.ini").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Opening the stream empties an existing file, so each call replaces the previous settings. The
  // temporary stream is closed at the end of the statement, before a loader reads the file, and
  // binary mode keeps each \r\n as written on every platform.
  void Write(const std::string& text) { std::ofstream(ini_, std::ios::binary) << text; }

  std::filesystem::path dir_;
  std::string ini_;
};

TEST_F(SettingsTest, DefaultsWithoutFile) {
  // Nothing has been written yet, so the path names a file that does not exist.
  const ws::ServerOptions o = LoadServerOptions(ini_);
  EXPECT_EQ(o.port, 1919);
  EXPECT_EQ(o.bind_address, "127.0.0.1");
  EXPECT_EQ(o.max_message_bytes, ws::kDefaultMaxMessageBytes);
  EXPECT_FALSE(o.origins.AllowsAny());
  EXPECT_TRUE(o.origins.Listed().empty());
  EXPECT_EQ(o.send_timeout_ms, 30000);
  EXPECT_EQ(o.partial_budget_bytes, 4 * ws::kDefaultMaxMessageBytes);
  const dispatch::PeerLimits peers = LoadPeerLimits(ini_, o);
  EXPECT_EQ(peers.per_user, 32u);
  EXPECT_EQ(peers.reserve, 16u);
  EXPECT_EQ(peers.total, o.max_connections);
}

TEST_F(SettingsTest, ReadsEverySetting) {
  // The first section holds the same port key with the value 1, which must not be picked up: 2345
  // from the service's own section is expected.
  Write("[其他]\r\n端口号=1\r\n[WebSocket后台服务]\r\n端口号=2345\r\n绑定地址=0.0.0.0\r\n"
        "允许来源=https://teller.example.com, null\r\n最大消息字节数=1048576\r\n"
        "最大连接数=8\r\n握手超时毫秒=500\r\n空闲超时毫秒=700\r\n帧超时毫秒=900\r\n"
        "发送超时毫秒=1100\r\n未完成消息总字节数=5000000000\r\n每用户最大连接数=3\r\n"
        "特权保留连接数=0\r\n");
  const ws::ServerOptions o = LoadServerOptions(ini_);
  EXPECT_EQ(o.send_timeout_ms, 1100);
  // The value is above 4294967295, so it would not survive a 32-bit conversion.
  EXPECT_EQ(o.partial_budget_bytes, 5000000000u);
  const dispatch::PeerLimits peers = LoadPeerLimits(ini_, o);
  EXPECT_EQ(peers.per_user, 3u);
  // Zero is a usable reserve and must not be mistaken for a missing value.
  EXPECT_EQ(peers.reserve, 0u);
  EXPECT_EQ(peers.total, 8u);
  EXPECT_EQ(o.max_connections, 8u);
  EXPECT_EQ(o.handshake_timeout_ms, 500);
  EXPECT_EQ(o.idle_ping_ms, 700);
  EXPECT_EQ(o.frame_timeout_ms, 900);
  EXPECT_EQ(o.port, 2345);
  EXPECT_EQ(o.bind_address, "0.0.0.0");
  EXPECT_EQ(o.max_message_bytes, 1048576u);
  EXPECT_TRUE(o.origins.Allows(std::string("null")));
  EXPECT_TRUE(o.origins.Allows(std::string("https://teller.example.com")));
  EXPECT_FALSE(o.origins.Allows(std::string("https://other.example.com")));
}

TEST_F(SettingsTest, UnusableValuesFallBackToDefaults) {
  // Zero is refused in the file, although the command line accepts it as a port; 70000 is beyond
  // 65535.
  for (const char* port : {"0", "70000", "-5", "abc"}) {
    Write(std::string("[WebSocket后台服务]\r\n端口号=") + port + "\r\n最大消息字节数=lots\r\n");
    const ws::ServerOptions o = LoadServerOptions(ini_);
    EXPECT_EQ(o.port, 1919) << port;
    EXPECT_EQ(o.max_message_bytes, ws::kDefaultMaxMessageBytes);
  }
}

// Bounds that would switch a bound off (or make no sense) keep the default.
TEST_F(SettingsTest, UnusableBoundsFallBackToDefaults) {
  // Each value goes under all four keys at once. Zero is left out because it is valid for the
  // reserve.
  for (const char* value : {"-5", "abc", ""}) {
    Write(std::string("[WebSocket后台服务]\r\n发送超时毫秒=") + value + "\r\n未完成消息总字节数=" +
          value + "\r\n每用户最大连接数=" + value + "\r\n特权保留连接数=" + value + "\r\n");
    const ws::ServerOptions o = LoadServerOptions(ini_);
    const dispatch::PeerLimits peers = LoadPeerLimits(ini_, o);
    EXPECT_EQ(o.send_timeout_ms, 30000) << value;
    EXPECT_EQ(o.partial_budget_bytes, 4 * ws::kDefaultMaxMessageBytes) << value;
    EXPECT_EQ(peers.per_user, 32u) << value;
    EXPECT_EQ(peers.reserve, 16u) << value;
  }
}

TEST_F(SettingsTest, ClientRules) {
  // Has to come before the first Write, since it checks the defaults without a file.
  const dispatch::ClientRules defaults = LoadClientRules(ini_);
  EXPECT_EQ(defaults.result_grace, dispatch::kDefaultResultGrace);
  EXPECT_EQ(defaults.administrators_group, "");
  Write("[WebSocket后台服务]\r\n结果保留毫秒=2500\r\n管理用户组=tellers\r\n");
  const dispatch::ClientRules set = LoadClientRules(ini_);
  EXPECT_EQ(set.result_grace, std::chrono::milliseconds(2500));
  EXPECT_EQ(set.administrators_group, "tellers");
  // This file replaces the one with 2500, so the default must come from refusing -1 and not from
  // an earlier load.
  Write("[WebSocket后台服务]\r\n结果保留毫秒=-1\r\n");
  EXPECT_EQ(LoadClientRules(ini_).result_grace, dispatch::kDefaultResultGrace);
}

}  // namespace
}  // namespace kvq::service
