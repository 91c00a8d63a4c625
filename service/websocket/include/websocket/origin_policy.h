// Which web pages may open a WebSocket to the service. A page can reach a
// local port from any site, so the browser's Origin header decides: pages
// served from this machine (http or https, localhost or 127.0.0.1, any port)
// and clients that send no Origin (native programs) are accepted; any other
// origin, including "null" (files, sandboxed frames), only when listed.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::ws {

class OriginPolicy {
 public:
  OriginPolicy() = default;
  // Entries separated by commas, semicolons or blanks: origins such as
  // "https://teller.example.com:8443" (compared without regard to case), "null",
  // or "*" for any origin. They add to the local pages, which are always
  // accepted.
  static OriginPolicy FromSetting(std::string_view setting);

  // `origin` is the Origin header's value, nullopt when the request has none.
  bool Allows(const std::optional<std::string>& origin) const;

  bool AllowsAny() const { return allow_any_; }
  const std::vector<std::string>& Listed() const { return listed_; }

 private:
  bool allow_any_ = false;
  std::vector<std::string> listed_;  // lower case
};

// True for http(s)://localhost[:port] and http(s)://127.0.0.1[:port].
bool IsLocalOrigin(std::string_view origin);

}  // namespace kvq::ws
