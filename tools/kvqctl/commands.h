// kvqctl's three commands. Each returns the process's exit status.
#pragma once
#include <cstdio>
#include <istream>

#include "options.h"

namespace kvqctl {

// Every method and event with its dispatch ID and signature.
int RunList(std::FILE* out);
// One call, then its events.
int RunCall(const Options& options);
// JSON lines from `in`, all on one control.
int RunSession(const Options& options, std::istream& in);

}  // namespace kvqctl
