// The Base64 codecs have a portable path and vector paths for CPUs that have
// SSSE3 or AVX2; the best one the CPU supports is chosen at the first call.
// Every path gives the same output and the same verdicts. Tests and
// benchmarks may pin a path for the whole process.
#pragma once

namespace kvq::util {

enum class Base64Path { kScalar, kSsse3, kAvx2 };

const char* Base64PathName(Base64Path path);
// Whether this CPU can run the path (the portable one always).
bool Base64PathSupported(Base64Path path);
// The path every Base64 call of the process takes now.
Base64Path Base64ActivePath();
// Makes every later Base64 call take `path`; false (nothing changed) when the
// CPU lacks it.
bool UseBase64Path(Base64Path path);

}  // namespace kvq::util
