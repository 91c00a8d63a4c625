// Libraries of ours that a module loads the first time it needs them, so
// that a process which never uses what they carry (and the libraries they
// pull in) does not pay for loading them at start.
#pragma once
#include <string>

namespace kvq::plat {

// The address of `symbol` in the shared library `file_name`, which lies in
// the same folder as the module (program or shared library) that contains
// `anchor`: the plugins are built and installed beside the modules that use
// them. The library stays loaded for the life of the process. nullptr when
// the library or the symbol cannot be loaded; `error` (when given) then holds
// the loader's reason.
void* LoadPluginSymbol(const void* anchor, const char* file_name, const char* symbol,
                       std::string* error = nullptr);

}  // namespace kvq::plat
