// Internal: libcurl set-up shared by the HTTP functions.
#pragma once
#include <curl/curl.h>

#include <memory>

namespace kvq::util {

// curl_global_init once per process, before the first handle (thread-safe).
void EnsureCurlInitialised();

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// A handle with what every transfer of the control shares: the agent name,
// the environment's proxy settings, no signals, a connect time-out, an end to
// transfers that stall for a minute, and redirects to http and https only.
// Downloads add their total time and size caps (util::DownloadLimits).
EasyHandle NewTransfer(const char* url, char* error_buffer);

}  // namespace kvq::util
