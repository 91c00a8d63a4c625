// Internal to the file backend, and seen by its tests: the path walk that
// stands in for the kernel's refusal of descriptor links where openat2 is
// missing.
#pragma once
#include <string>

namespace kvq::plat::detail {

// True when resolving the native path `native` (relative paths from the
// working folder, symbolic links followed as the kernel would) reaches
// /proc or anything under it. False for a path that does not resolve: its open
// fails by itself.
bool ResolvesIntoProc(const std::string& native);

}  // namespace kvq::plat::detail
