// Plugins through the dynamic loader.
#include <dlfcn.h>

#include "platform/fs.h"
#include "platform/plugin.h"

namespace kvq::plat {

void* LoadPluginSymbol(const void* anchor, const char* file_name, const char* symbol,
                       std::string* error) {
  const std::string dir = ModuleDirOf(anchor);
  if (dir.empty()) {
    if (error != nullptr) *error = "the folder of the loading module is unknown";
    return nullptr;
  }
  const std::string path = dir + file_name;
  // RTLD_LOCAL: the plugin's libraries stay out of the process's global
  // symbol scope, so they cannot interpose on what the program already bound.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    if (error != nullptr) {
      const char* why = ::dlerror();
      *error = why != nullptr ? why : path + ": cannot be loaded";
    }
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(library, symbol);
  if (address == nullptr) {
    if (error != nullptr) {
      const char* why = ::dlerror();
      *error = why != nullptr ? why : std::string(symbol) + ": no such symbol";
    }
    ::dlclose(library);
  }
  return address;
}

}  // namespace kvq::plat
