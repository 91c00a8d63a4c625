// The process's console and environment, as command-line hosts use them.
#pragma once
#include <cstdio>
#include <string>

namespace kvq::plat {

// Is `stream` (stdin, stdout or stderr) connected to a terminal?
bool IsTerminal(std::FILE* stream);

// Sets an environment variable of this process (replacing it). Call it before
// starting threads that read the environment.
bool SetEnv(const char* name, const std::string& value);

}  // namespace kvq::plat
