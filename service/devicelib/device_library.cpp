#include "devicelib/device_library.h"

#include <type_traits>

#include "kvqdll/kvqdll.h"

namespace kvq::devicelib {

// The service's view of every export must be the library's own.
#define KVQ_DEVICELIB_CHECK(n, params)                                                 \
  static_assert(std::is_same_v<DeviceLibrary::Export##n, decltype(&KVQDll_##n)>,      \
                "export " #n " is declared differently in the library");
KVQ_DEVICELIB_EXPORTS(KVQ_DEVICELIB_CHECK)
#undef KVQ_DEVICELIB_CHECK
static_assert(kNotSupported == KVQDLL_NOT_SUPPORTED);
static_assert(kLargeBuffer == KVQDLL_LARGE_BUFFER && kSmallBuffer == KVQDLL_SMALL_BUFFER &&
              kListBuffer == KVQDLL_LIST_BUFFER && kRespondBuffer == KVQDLL_RESPOND_BUFFER);

bool DeviceLibrary::Complete() const {
#define KVQ_DEVICELIB_PRESENT(n, params) \
  if (x##n == nullptr) return false;
  KVQ_DEVICELIB_EXPORTS(KVQ_DEVICELIB_PRESENT)
#undef KVQ_DEVICELIB_PRESENT
  return true;
}

DeviceLibrary BindKvqDll() {
  DeviceLibrary lib;
#define KVQ_DEVICELIB_BIND(n, params) \
  lib.x##n = reinterpret_cast<DeviceLibrary::Export##n>(KVQDll_GetProc(n));
  KVQ_DEVICELIB_EXPORTS(KVQ_DEVICELIB_BIND)
#undef KVQ_DEVICELIB_BIND
  return lib;
}

void SetLibraryLogSink(LogSink sink, void* context) { KVQDll_SetLogHook(sink, context); }

}  // namespace kvq::devicelib
