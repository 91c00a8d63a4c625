// Exports whose purpose nothing says, so this library does not guess at an
// operation for them. Each returns KVQDLL_NOT_SUPPORTED and says so in the
// log; no callback is ever called.
#include "library.h"

namespace {

int No(int ordinal) { return kvq::dll::Library::Get().NotSupported(ordinal); }

}  // namespace

// Generated from the list (rows marked U).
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
