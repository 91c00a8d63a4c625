// GBK <-> UTF-8 for callers of the library that hold UTF-8 texts. Pure
// conversions: no terminal, no library state, any thread.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/result_codes.h"
#include "kvqdll/kvqdll.h"
#include "platform/text.h"

namespace {

// The whole text or a code, never part of it: a cut-off name or prompt would
// reach the terminal or the file system as a different one.
int Deliver(const char* text, char* out, int size,
            std::optional<std::string> (*convert)(std::string_view)) {
  if (out != nullptr && size > 0) out[0] = '\0';
  if (text == nullptr || out == nullptr || size < 0) return kvq::kErrInvalidArg;
  const std::optional<std::string> converted = convert(std::string_view(text, std::strlen(text)));
  if (!converted) return kvq::kErrInvalidArg;
  if (converted->size() >= static_cast<std::size_t>(size)) return kvq::kErrBadData;
  std::memcpy(out, converted->data(), converted->size());
  out[converted->size()] = '\0';
  return static_cast<int>(converted->size());
}

}  // namespace

extern "C" {

KVQDLL_API int KVQDll_Utf8ToGbk(const char* utf8, char* out, int size) {
  return Deliver(utf8, out, size, kvq::plat::Utf8ToGbkExact);
}

KVQDLL_API int KVQDll_GbkToUtf8(const char* gbk, char* out, int size) {
  return Deliver(gbk, out, size, kvq::plat::GbkToUtf8Exact);
}

}  // extern "C"
