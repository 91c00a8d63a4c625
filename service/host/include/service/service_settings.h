// The service's settings in "config.ini" beside the executable, section
// "WebSocket后台服务":
//   端口号          TCP port of the WebSocket server (default 1919)
//   绑定地址        address the server listens on (default 127.0.0.1, this
//                   machine only; 0.0.0.0 opens it to the network)
//   允许来源        web origins allowed besides the local pages: entries
//                   separated by commas or blanks, "null" for file pages, "*"
//                   for any origin
//   最大消息字节数  largest message a client may send (default 64 MiB)
//   最大连接数      clients served at once (default 256)
//   握手超时毫秒    time for a client's whole upgrade request (default 10000)
//   空闲超时毫秒    silence before a ping, and again before the end (default 60000)
//   帧超时毫秒      longest time for a whole message, first byte to last
//                   (default 30000)
//   发送超时毫秒    longest time a client may take to receive one message
//                   (default 30000)
//   未完成消息总字节数  memory for messages still arriving, all clients
//                   together (default 268435456)
//   每用户最大连接数  clients of one local user at once (default 32; root and
//                   the service's own user: up to 最大连接数)
//   特权保留连接数  of 最大连接数, slots only root and the service's own user
//                   may take (default 16, at most half; 0: none)
//   结果保留毫秒    how long the results of a client that went away wait for
//                   the same user's page to come back (default 15000)
//   管理用户组      a group whose members may cancel others' operations and
//                   change settings shared by every client (default: none)
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "dispatcher/dispatcher.h"
#include "websocket/server.h"

namespace kvq::service {

inline constexpr std::string_view kSettingsSection = "WebSocket后台服务";
inline constexpr std::string_view kPortKey = "端口号";
inline constexpr std::string_view kBindAddressKey = "绑定地址";
inline constexpr std::string_view kAllowedOriginsKey = "允许来源";
inline constexpr std::string_view kMaxMessageBytesKey = "最大消息字节数";
inline constexpr std::string_view kMaxConnectionsKey = "最大连接数";
inline constexpr std::string_view kHandshakeTimeoutKey = "握手超时毫秒";
inline constexpr std::string_view kIdleTimeoutKey = "空闲超时毫秒";
inline constexpr std::string_view kFrameTimeoutKey = "帧超时毫秒";
inline constexpr std::string_view kSendTimeoutKey = "发送超时毫秒";
inline constexpr std::string_view kPartialBudgetKey = "未完成消息总字节数";
inline constexpr std::string_view kPerUserConnectionsKey = "每用户最大连接数";
inline constexpr std::string_view kReservedConnectionsKey = "特权保留连接数";
inline constexpr std::string_view kResultGraceKey = "结果保留毫秒";
inline constexpr std::string_view kAdministratorsGroupKey = "管理用户组";
inline constexpr std::uint16_t kDefaultPort = 1919;

// Reads the settings from `ini_gbk_path`; a missing file, key or unusable
// value gives the default.
ws::ServerOptions LoadServerOptions(std::string_view ini_gbk_path);
// The per-user bounds from the same file, within the server's bound.
dispatch::PeerLimits LoadPeerLimits(std::string_view ini_gbk_path, const ws::ServerOptions& server);
// The rules for clients among each other, from the same file.
dispatch::ClientRules LoadClientRules(std::string_view ini_gbk_path);

}  // namespace kvq::service
