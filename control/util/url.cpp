/*
 * Splits a URL into scheme, server, port and object, and builds one from such parts, leaving the
 * syntax to libcurl's URL API. Parse decides what counts as a URL: IsUrl only asks whether it
 * succeeds, ParseUrl reads the parts from its handle, and MakeUrl passes its finished text through
 * it once more. Failures come back as a null handle, false or nullopt.
 */
#include "util/url.h"

#include <curl/curl.h>

#include <memory>

#include "curl_support.h"

namespace kvq::util {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A missing part and a failed read both give nullopt. The text is allocated by libcurl, so it is
// copied and then released with curl_free.
std::optional<std::string> Part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

UrlHandle Parse(std::string_view text) {
  if (text.empty()) return nullptr;
  EnsureCurlInitialised();
  UrlHandle u(curl_url());
  if (!u) return nullptr;
  std::string copy(text);  // the parser reads up to a NUL
  if (copy.find('\0') != std::string::npos) return nullptr;
  // With no flags set, libcurl neither guesses nor adds a scheme, so a plain path such as
  // /tmp/a.doc is refused here.
  if (curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return nullptr;
  std::optional<std::string> host = Part(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return nullptr;
  return u;
}

}  // namespace

bool IsUrl(std::string_view text) { return Parse(text) != nullptr; }

std::optional<UrlParts> ParseUrl(std::string_view text) {
  UrlHandle u = Parse(text);
  if (!u) return std::nullopt;
  UrlParts parts;
  parts.scheme = Part(u.get(), CURLUPART_SCHEME).value_or("");
  parts.server = Part(u.get(), CURLUPART_HOST).value_or("");
  std::optional<std::string> port = Part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port) return std::nullopt;
  parts.port = std::stoi(*port);  // the parser only yields digits here
  // Port 0 reaches no server; taken on it would send the upload to the
  // scheme's default port instead.
  if (parts.port == 0) return std::nullopt;
  parts.object = Part(u.get(), CURLUPART_PATH).value_or("/");
  if (std::optional<std::string> query = Part(u.get(), CURLUPART_QUERY)) parts.object += "?" + *query;
  return parts;
}

std::optional<std::string> MakeUrl(std::string_view scheme, std::string_view server, int port,
                                   std::string_view object) {
  // Port 0 is accepted here and means that no port is written into the URL.
  if (server.empty() || port < 0 || port > 65535) return std::nullopt;
  std::string all = std::string(scheme) + std::string(server) + std::string(object);
  if (all.find('\0') != std::string::npos) return std::nullopt;
  EnsureCurlInitialised();
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  // The object is split at its first '?': "up?a=1" becomes path "/up" and query "a=1".
  std::string path(object.substr(0, object.find('?')));
  if (path.empty() || path[0] != '/') path = "/" + path;
  std::string query;
  if (std::size_t q = object.find('?'); q != std::string_view::npos) query = object.substr(q + 1);
  if (curl_url_set(u.get(), CURLUPART_SCHEME, std::string(scheme).c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_HOST, std::string(server).c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
      (!query.empty() && curl_url_set(u.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK) ||
      (port != 0 && curl_url_set(u.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK)) {
    return std::nullopt;
  }
  std::optional<std::string> url = Part(u.get(), CURLUPART_URL);
  if (!url) return std::nullopt;
  // The server text must not have changed where the request goes.
  UrlHandle check = Parse(*url);
  if (!check || Part(check.get(), CURLUPART_HOST) != Part(u.get(), CURLUPART_HOST)) return std::nullopt;
  return url;
}

}  // namespace kvq::util
