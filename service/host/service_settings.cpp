#include "service/service_settings.h"

#include <charconv>
#include <type_traits>

#include "platform/profile.h"

namespace kvq::service {
namespace {

constexpr std::size_t kValueBuffer = 4096;

}  // namespace

ws::ServerOptions LoadServerOptions(std::string_view ini) {
  ws::ServerOptions options;

  const int port = plat::GetProfileInt(kSettingsSection, kPortKey, kDefaultPort, ini);
  options.port = (port >= 1 && port <= 65535) ? static_cast<std::uint16_t>(port) : kDefaultPort;

  const std::string bind = plat::GetProfileString(kSettingsSection, kBindAddressKey, "", kValueBuffer, ini);
  if (!bind.empty()) options.bind_address = bind;

  options.origins = ws::OriginPolicy::FromSetting(
      plat::GetProfileString(kSettingsSection, kAllowedOriginsKey, "", kValueBuffer, ini));

  const std::string max = plat::GetProfileString(kSettingsSection, kMaxMessageBytesKey, "", kValueBuffer, ini);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(max.data(), max.data() + max.size(), value);
  if (error == std::errc() && end == max.data() + max.size() && value > 0) {
    options.max_message_bytes = value;
  }
  // Bounds and time-outs: a positive value replaces the default.
  auto positive = [&](std::string_view key, auto& field) {
    const int configured = plat::GetProfileInt(kSettingsSection, key, 0, ini);
    if (configured > 0) field = static_cast<std::remove_reference_t<decltype(field)>>(configured);
  };
  positive(kMaxConnectionsKey, options.max_connections);
  positive(kHandshakeTimeoutKey, options.handshake_timeout_ms);
  positive(kIdleTimeoutKey, options.idle_ping_ms);
  positive(kFrameTimeoutKey, options.frame_timeout_ms);
  return options;
}

dispatch::ClientRules LoadClientRules(std::string_view ini) {
  dispatch::ClientRules rules;
  const int grace = plat::GetProfileInt(kSettingsSection, kResultGraceKey, 0, ini);
  if (grace > 0) rules.result_grace = std::chrono::milliseconds(grace);
  rules.administrators_group =
      plat::GetProfileString(kSettingsSection, kAdministratorsGroupKey, "", kValueBuffer, ini);
  return rules;
}

}  // namespace kvq::service
