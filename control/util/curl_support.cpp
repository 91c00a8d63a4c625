/*
 * Creates libcurl easy handles with a common set of options, after a one-time global set-up;
 * callers add their own body, callbacks and limits, and the handle cleans itself up when its owner
 * goes.
 */
#include "curl_support.h"

#include <mutex>

namespace kvq::util {

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

EasyHandle NewTransfer(const char* url, char* error_buffer) {
  EnsureCurlInitialised();
  EasyHandle curl(curl_easy_init());
  if (!curl) return nullptr;
  CURL* c = curl.get();
  if (error_buffer != nullptr) {
    // libcurl can fail without writing a message, so an empty text has to mean "none".
    error_buffer[0] = '\0';
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  }
  if (curl_easy_setopt(c, CURLOPT_URL, url) != CURLE_OK) return nullptr;
  curl_easy_setopt(c, CURLOPT_USERAGENT, "RookIE/1.0");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  return curl;
}

}  // namespace kvq::util
