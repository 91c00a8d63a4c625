// URL detection (whether a document argument is a URL or a local path) and
// the URL parser, with the parts put back together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/url.h"

using namespace kvq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool is_url = util::IsUrl(text);
  const std::optional<util::UrlParts> parts = util::ParseUrl(text);
  if (parts && !is_url) std::abort();
  if (parts) {
    if (parts->server.empty()) std::abort();
    if (parts->port < 0 || parts->port > 65535) std::abort();
    if (!parts->object.empty() && parts->object[0] != '/') std::abort();
    // The parts of a URL make a URL again that names the same server.
    if (const std::optional<std::string> again =
            util::MakeUrl(parts->scheme, parts->server, parts->port, parts->object)) {
      const std::optional<util::UrlParts> reparsed = util::ParseUrl(*again);
      if (!reparsed || reparsed->server != parts->server || reparsed->port != parts->port) std::abort();
    }
  }
  return 0;
}
