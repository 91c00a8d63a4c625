#include "service/service_settings.h"

#include <charconv>
#include <type_traits>

#include "platform/profile.h"

namespace kvq::service {
namespace {

constexpr std::size_t kValueBuffer = 4096;

// A byte count too large for GetProfileInt; a positive value replaces `field`.
void ByteCount(std::string_view ini, std::string_view key, std::uint64_t& field) {
  const std::string text = plat::GetProfileString(kSettingsSection, key, "", kValueBuffer, ini);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && end == text.data() + text.size() && value > 0) field = value;
}

}  // namespace

ws::ServerOptions LoadServerOptions(std::string_view ini) {
  ws::ServerOptions options;

  const int port = plat::GetProfileInt(kSettingsSection, kPortKey, kDefaultPort, ini);
  options.port = (port >= 1 && port <= 65535) ? static_cast<std::uint16_t>(port) : kDefaultPort;

  const std::string bind = plat::GetProfileString(kSettingsSection, kBindAddressKey, "", kValueBuffer, ini);
  if (!bind.empty()) options.bind_address = bind;

  options.origins = ws::OriginPolicy::FromSetting(
      plat::GetProfileString(kSettingsSection, kAllowedOriginsKey, "", kValueBuffer, ini));

  ByteCount(ini, kMaxMessageBytesKey, options.max_message_bytes);
  ByteCount(ini, kPartialBudgetKey, options.partial_budget_bytes);
  // Bounds and time-outs: a positive value replaces the default.
  auto positive = [&](std::string_view key, auto& field) {
    const int configured = plat::GetProfileInt(kSettingsSection, key, 0, ini);
    if (configured > 0) field = static_cast<std::remove_reference_t<decltype(field)>>(configured);
  };
  positive(kMaxConnectionsKey, options.max_connections);
  positive(kHandshakeTimeoutKey, options.handshake_timeout_ms);
  positive(kIdleTimeoutKey, options.idle_ping_ms);
  positive(kFrameTimeoutKey, options.frame_timeout_ms);
  positive(kSendTimeoutKey, options.send_timeout_ms);
  return options;
}

dispatch::PeerLimits LoadPeerLimits(std::string_view ini, const ws::ServerOptions& server) {
  dispatch::PeerLimits limits;
  limits.total = server.max_connections;
  const int per_user = plat::GetProfileInt(kSettingsSection, kPerUserConnectionsKey, 0, ini);
  if (per_user > 0) limits.per_user = static_cast<std::size_t>(per_user);
  const int reserve = plat::GetProfileInt(kSettingsSection, kReservedConnectionsKey, -1, ini);
  if (reserve >= 0) limits.reserve = static_cast<std::size_t>(reserve);
  return limits;
}

}  // namespace kvq::service
