// A module of its own that asks "path" for its directory.
#include "path/path.h"

extern "C" __attribute__((visibility("default"))) int PathProbeModuleDir(char* buffer) {
  int rc = PathGetModuleDir(buffer);
  __asm__ volatile("" ::: "memory");  // keeps the call from becoming a tail call
  return rc;
}
