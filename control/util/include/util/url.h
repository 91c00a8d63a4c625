// URLs as the control recognises them: a text is a URL when the URL parser
// accepts it and finds a server name in it. Anything else given where a
// document may be a URL is a local path.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kvq::util {

bool IsUrl(std::string_view text);

struct UrlParts {
  std::string scheme;  // lower case
  std::string server;
  int port = 0;        // the scheme's default when the URL names none
  std::string object;  // path and query, starting with '/'
};

// nullopt when the text is not a URL.
std::optional<UrlParts> ParseUrl(std::string_view text);

// The URL of `object` on server:port; nullopt when the parts do not make a
// URL that names exactly that server (a server text holding '/', '@', ...).
std::optional<std::string> MakeUrl(std::string_view scheme, std::string_view server, int port,
                                   std::string_view object);

}  // namespace kvq::util
