// The local utilities of the signing operations, on control/util.
#include "signature_internal.h"
#include "common/base64.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::ops::sign_detail {

// Forwards the signing code's URL tests, downloads and Base64 work to the util library, turning
// its results into plain bool returns and output buffers.
bool IsUrlText(std::string_view text) { return util::IsUrl(text); }

bool DownloadUrlToMemory(std::string_view url, std::vector<std::uint8_t>* bytes) {
  return util::DownloadToMemory(url, *bytes);
}

bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>* bytes) {
  auto decoded = util::Base64DecodeStrict(text);
  // Returns before *bytes is assigned, so a failed decode leaves the caller's buffer unchanged.
  if (!decoded) return false;
  *bytes = std::move(*decoded);
  return true;
}

std::string EncodeBase64(const void* bytes, std::size_t n) { return util::Base64Encode(bytes, n); }

}  // namespace kvq::ops::sign_detail
