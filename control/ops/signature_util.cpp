// The local utilities of the signing operations, on control/util.
#include "signature_internal.h"
#include "common/base64.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::ops::sign_detail {

bool IsUrlText(std::string_view text) { return util::IsUrl(text); }

bool DownloadUrlToMemory(std::string_view url, std::vector<std::uint8_t>* bytes) {
  return util::DownloadToMemory(url, *bytes);
}

bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>* bytes) {
  auto decoded = util::Base64DecodeStrict(text);
  if (!decoded) return false;
  *bytes = std::move(*decoded);
  return true;
}

bool DecodedBase64Size(std::string_view text, std::size_t* size) {
  std::size_t needed = 0;
  const auto st = util::Base64DecodeBuffer(text.data(), text.size(), nullptr, 0, &needed);
  if (st == util::Base64Status::kInvalid) return false;
  *size = needed;  // kOk only for text that decodes to nothing
  return true;
}

std::string EncodeBase64(const void* bytes, std::size_t n) { return util::Base64Encode(bytes, n); }

}  // namespace kvq::ops::sign_detail
