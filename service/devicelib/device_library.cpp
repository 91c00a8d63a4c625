/*
 * Expands the library's export list to fill one function pointer per ordinal and to check that
 * none is null, and passes the log sink on to the library.
 */
#include "devicelib/device_library.h"

#include "kvqdll/kvqdll.h"

namespace kvq::devicelib {

bool DeviceLibrary::Complete() const {
// Expands to one early return per export.
#define KVQ_DEVICELIB_PRESENT(n, name, params) \
  if (name == nullptr) return false;
  KVQDLL_EXPORTS(KVQ_DEVICELIB_PRESENT)
#undef KVQ_DEVICELIB_PRESENT
  return true;
}

DeviceLibrary BindKvqDll() {
  DeviceLibrary lib;
#define KVQ_DEVICELIB_BIND(n, name, params) \
  lib.name = reinterpret_cast<DeviceLibrary::name##Fn>(KVQDll_GetProc(n));
  KVQDLL_EXPORTS(KVQ_DEVICELIB_BIND)
#undef KVQ_DEVICELIB_BIND
  return lib;
}

void SetLibraryLogSink(LogSink sink, void* context) { KVQDll_SetLogHook(sink, context); }

}  // namespace kvq::devicelib
