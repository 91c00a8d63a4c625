/*
 * Turns one section of config.ini into the option structs of the server and the dispatcher. Each
 * loader begins with a default-constructed struct and replaces numeric limits only when the file
 * holds a usable value. LoadServerOptions comes first, because LoadPeerLimits takes the connection
 * total from its result. Small numbers go through GetProfileInt, while byte counts and the reserve
 * go through the stricter Count.
 */
#include "service/service_settings.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <type_traits>

#include "platform/profile.h"

namespace kvq::service {
namespace {

constexpr std::size_t kValueBuffer = 4096;

// A count written as decimal digits alone (byte counts exceed what
// GetProfileInt reads); nullopt for anything else.
std::optional<std::uint64_t> Count(std::string_view ini, std::string_view key) {
  const std::string text = plat::GetProfileString(kSettingsSection, key, "", kValueBuffer, ini);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "64k" leaves `end` short of the text's end and is
  // refused, as are "-1", a leading blank and a number beyond 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void PositiveByteCount(std::string_view ini, std::string_view key, std::uint64_t& field) {
  if (const std::optional<std::uint64_t> value = Count(ini, key); value && *value > 0) field = *value;
}

}  // namespace

ws::ServerOptions LoadServerOptions(std::string_view ini) {
  ws::ServerOptions options;

  const int port = plat::GetProfileInt(kSettingsSection, kPortKey, kDefaultPort, ini);
  // The range is checked before narrowing: 65537 cast straight to 16 bits would become port 1.
  options.port = (port >= 1 && port <= 65535) ? static_cast<std::uint16_t>(port) : kDefaultPort;

  const std::string bind = plat::GetProfileString(kSettingsSection, kBindAddressKey, "", kValueBuffer, ini);
  if (!bind.empty()) options.bind_address = bind;

  options.origins = ws::OriginPolicy::FromSetting(
      plat::GetProfileString(kSettingsSection, kAllowedOriginsKey, "", kValueBuffer, ini));

  PositiveByteCount(ini, kMaxMessageBytesKey, options.max_message_bytes);
  PositiveByteCount(ini, kPartialBudgetKey, options.partial_budget_bytes);
  // Bounds and time-outs: a positive value replaces the default.
  auto positive = [&](std::string_view key, auto& field) {
    // The fallback 0 makes a missing key look like a configured 0, and both leave the field's
    // default in place.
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
  // 0 is a choice here (no reserve), so only digits count: a slip of the pen
  // must not give the reserve away.
  if (const std::optional<std::uint64_t> reserve = Count(ini, kReservedConnectionsKey)) {
    // The minimum is taken in 64 bits before the cast, so a huge number cannot wrap to a small
    // one; 300 with a total of 256 gives 256.
    limits.reserve = static_cast<std::size_t>(std::min<std::uint64_t>(*reserve, limits.total));
  }
  return limits;
}

dispatch::ClientRules LoadClientRules(std::string_view ini) {
  dispatch::ClientRules rules;
  const int grace = plat::GetProfileInt(kSettingsSection, kResultGraceKey, 0, ini);
  // A configured 0 keeps the default as well, so it does not switch the waiting period off.
  if (grace > 0) rules.result_grace = std::chrono::milliseconds(grace);
  rules.administrators_group =
      plat::GetProfileString(kSettingsSection, kAdministratorsGroupKey, "", kValueBuffer, ini);
  return rules;
}

}  // namespace kvq::service
