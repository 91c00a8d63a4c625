// kvqctl devices: what the system finds of the terminal over USB HID, for a
// person who gets -3 and wants to know why.
#pragma once
#include <cstdio>

#include "options.h"

namespace kvqctl {

// Lists the attached terminals in bound-index order with whether this user
// can open each for reading and writing; with --link, runs the link check on
// the bound one. kExitOk when the bound terminal is usable.
int RunDevices(const Options& options, std::FILE* out);

}  // namespace kvqctl
