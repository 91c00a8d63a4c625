// Exports whose terminal operations this library does not perform yet:
// the one whose purpose nothing says. Each returns KVQDLL_NOT_SUPPORTED, says so in the log and
// leaves output buffers empty; no callback is ever called.
#include "library.h"

namespace {

int No(int ordinal) { return kvq::dll::Library::Get().NotSupported(ordinal); }

int NoText(int ordinal, char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
  return No(ordinal);
}

}  // namespace

// Generated from the list, the buffer-filling ones (T) written out below.
// The parameters keep the list's names, which these answers do not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KVQDLL_NOT_SUPPORTED_EXPORT(n, name, params) \
  KVQDLL_API int KVQDll_##n params { return No(n); }
#define KVQDLL_SKIP(n, name, params)

extern "C" {

KVQDLL_EXPORTS(KVQDLL_SKIP, KVQDLL_NOT_SUPPORTED_EXPORT, KVQDLL_SKIP)


}  // extern "C"

#undef KVQDLL_SKIP
#undef KVQDLL_NOT_SUPPORTED_EXPORT
#pragma GCC diagnostic pop
