/*
 * Tells whether a stream is a terminal (null is not) and sets environment variables, replacing
 * existing values.
 */
#include "platform/console.h"

#include <stdlib.h>
#include <unistd.h>

namespace kvq::plat {

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

bool SetEnv(const char* name, const std::string& value) {
  return setenv(name, value.c_str(), 1) == 0;
}

}  // namespace kvq::plat
