// The inner loops of the Base64 codecs, one set per instruction-set path.
// Each works from the start of its input and may stop early; the portable
// code in base64.cpp finishes what a loop leaves, so a loop only ever handles
// whole blocks of its own width.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvq::util::base64_detail {

struct Kernels {
  // Encodes whole 3-byte groups of in[0, n); returns the bytes consumed (a
  // multiple of 3) and writes 4/3 as many characters to out.
  std::size_t (*encode)(const std::uint8_t* in, std::size_t n, char* out);
  // Decodes whole 4-character groups of in[0, n) while they are all alphabet
  // characters; returns the characters consumed (a multiple of 4) and writes
  // 3/4 as many bytes. `out` has room for the bytes of all n characters.
  std::size_t (*decode)(const char* in, std::size_t n, std::uint8_t* out);
  // A prefix of in[0, n) made of alphabet characters only: its end is n, the
  // first character outside the alphabet, or any earlier point.
  std::size_t (*alphabet_run)(const char* in, std::size_t n);
};

extern const Kernels kScalarKernels;
#if defined(__x86_64__) || defined(__i386__)
extern const Kernels kSsse3Kernels;
extern const Kernels kAvx2Kernels;
#endif

}  // namespace kvq::util::base64_detail
