// The service's settings in "config.ini" beside the executable, section
// "WebSocket后台服务":
//   端口号          TCP port of the WebSocket server (default 1919)
//   绑定地址        address the server listens on (default 127.0.0.1, this
//                   machine only; 0.0.0.0 opens it to the network)
//   允许来源        web origins allowed besides the local pages: entries
//                   separated by commas or blanks, "null" for file pages, "*"
//                   for any origin
//   最大消息字节数  largest message a client may send (default 512 MiB)
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "websocket/server.h"

namespace kvq::service {

inline constexpr std::string_view kSettingsSection = "WebSocket后台服务";
inline constexpr std::string_view kPortKey = "端口号";
inline constexpr std::string_view kBindAddressKey = "绑定地址";
inline constexpr std::string_view kAllowedOriginsKey = "允许来源";
inline constexpr std::string_view kMaxMessageBytesKey = "最大消息字节数";
inline constexpr std::uint16_t kDefaultPort = 1919;

// Reads the settings from `ini_gbk_path`; a missing file, key or unusable
// value gives the default.
ws::ServerOptions LoadServerOptions(std::string_view ini_gbk_path);

}  // namespace kvq::service
