/*
 * Turns bytes into Base64 and back by letting a set of kernel loops take as many whole groups as
 * it can, then finishing the remainder with portable code, so the result does not depend on the
 * kernel. The set is chosen through one process-wide atomic, filled from the CPU's abilities on
 * first use and replaceable afterwards. The encoders all end in Base64EncodeTo. The lenient
 * decoder measures the leading alphabet run and decodes just that, while the buffer decoder
 * validates and counts in Scan before it writes. ScalarDecodeRun and DecodeRun do not report bad
 * characters, so callers must have checked the text first.
 */
#include "common/base64.h"

#include <atomic>

#include <array>
#include <cstring>
#include <limits>

#include "base64_kernels.h"
#include "common/base64_simd.h"

namespace kvq::util {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real values are 0 to 63, so bits 6 and 7 of this marker survive an OR with them and one
// comparison can test a whole group.
constexpr std::uint8_t kBad = 0xFF;

// Two output characters for every 12-bit value: one lookup per half group.
constexpr std::array<char, 2 * 4096> MakePairTable() {
  std::array<char, 2 * 4096> t{};
  for (int v = 0; v < 4096; ++v) {
    // For the bytes "Man" (0x4D616E) the upper half is 0x4D6: 0x4D6 >> 6 = 19 gives 'T' and 0x4D6
    // & 63 = 22 gives 'W'.
    t[2 * v] = kAlphabet[v >> 6];
    t[2 * v + 1] = kAlphabet[v & 63];
  }
  return t;
}
constexpr auto kPairs = MakePairTable();

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> t{};
  // Zero is the value of 'A', so entries left at zero would make foreign characters decode as 'A'.
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
inline std::uint8_t Value(char c) { return kDecode[static_cast<unsigned char>(c)]; }

// Decodes `count` alphabet characters (all valid, no separators) into
// count * 3 / 4 bytes; a trailing single character is ignored.
std::size_t ScalarDecodeRun(const char* in, std::size_t count, std::uint8_t* out) {
  std::uint8_t* o = out;
  std::size_t full = count / 4;
  for (std::size_t g = 0; g < full; ++g, in += 4) {
    std::uint32_t v = (std::uint32_t{Value(in[0])} << 18) | (std::uint32_t{Value(in[1])} << 12) |
                      (std::uint32_t{Value(in[2])} << 6) | Value(in[3]);
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
    o += 3;
  }
  std::size_t rest = count % 4;
  // Two characters carry 12 bits and give one byte, three carry 18 and give two; the 4 or 2 bits
  // left over are dropped without being checked.
  if (rest >= 2) {
    std::uint32_t v = (std::uint32_t{Value(in[0])} << 18) | (std::uint32_t{Value(in[1])} << 12);
    if (rest == 3) v |= std::uint32_t{Value(in[2])} << 6;
    *o++ = static_cast<std::uint8_t>(v >> 16);
    if (rest == 3) *o++ = static_cast<std::uint8_t>(v >> 8);
  }
  return static_cast<std::size_t>(o - out);
}

// ---- The portable loops, and the choice of loops ----

std::size_t ScalarEncodeGroups(const std::uint8_t* in, std::size_t n, char* out) {
  std::size_t full = n / 3;
  for (std::size_t g = 0; g < full; ++g, in += 3, out += 4) {
    std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (v & 0xFFF)], 2);
  }
  return full * 3;
}

std::size_t ScalarDecodeGroups(const char* in, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  for (; n - i >= 4; i += 4, out += 3) {
    const std::uint32_t a = Value(in[i]), b = Value(in[i + 1]), c = Value(in[i + 2]), d = Value(in[i + 3]);
    // Stops before anything of this group is written, so the returned count stays a multiple of 4
    // and matches the bytes stored.
    if ((a | b | c | d) > 63) break;  // one of them is outside the alphabet
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  return i;
}

// Zero is a valid answer because a kernel may report any shorter prefix; AlphabetRun then checks
// every character itself.
std::size_t ScalarAlphabetRun(const char*, std::size_t) { return 0; }

}  // namespace

namespace base64_detail {
const Kernels kScalarKernels = {ScalarEncodeGroups, ScalarDecodeGroups, ScalarAlphabetRun};
}  // namespace base64_detail

namespace {

using base64_detail::Kernels;

const Kernels* KernelsOf(Base64Path path) {
  switch (path) {
#if defined(__x86_64__) || defined(__i386__)
    case Base64Path::kAvx2:
      return &base64_detail::kAvx2Kernels;
    case Base64Path::kSsse3:
      return &base64_detail::kSsse3Kernels;
#endif
    default:
      return &base64_detail::kScalarKernels;
  }
}

bool CpuHas(Base64Path path) {
#if defined(__x86_64__) || defined(__i386__)
  switch (path) {
    case Base64Path::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Base64Path::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case Base64Path::kScalar:
      return true;
  }
  return false;
#else
  return path == Base64Path::kScalar;
#endif
}

Base64Path BestPath() {
  // The widest set comes first, since a CPU with AVX2 normally has SSSE3 as well.
  for (Base64Path p : {Base64Path::kAvx2, Base64Path::kSsse3}) {
    if (CpuHas(p)) return p;
  }
  return Base64Path::kScalar;
}

std::atomic<Base64Path>& ActivePath() {
  // A function-local static is initialised once even when threads race, and is ready for calls
  // made during static initialisation.
  static std::atomic<Base64Path> path{BestPath()};
  return path;
}

// Relaxed order is enough because the value only selects among constant tables. A decode may come
// here several times, so a concurrent UseBase64Path can switch loops midway; each loop reports
// what it consumed, and the next continues from there.
const Kernels& Active() {
  // The loops of the chosen path, looked up once per call of the codec.
  return *KernelsOf(ActivePath().load(std::memory_order_relaxed));
}

// Decodes `count` alphabet characters (all valid, no separators) into
// count * 3 / 4 bytes; a trailing single character is ignored.
std::size_t DecodeRun(const char* in, std::size_t count, std::uint8_t* out) {
  // With 50 characters on the AVX2 path the kernel takes 32 and writes 24 bytes; the portable code
  // turns the other 18 into 13, 37 in all. The output needs room for all of them, as a kernel's
  // store may spill into bytes that later characters fill.
  const std::size_t used = Active().decode(in, count, out);
  return used / 4 * 3 + ScalarDecodeRun(in + used, count - used, out + used / 4 * 3);
}

// Length of the leading run of alphabet characters.
std::size_t AlphabetRun(const char* in, std::size_t n) {
  std::size_t i = Active().alphabet_run(in, n);
  while (i < n && Value(in[i]) != kBad) ++i;
  return i;
}

// Dividing before multiplying avoids overflow; 7 characters give 3 + 9 / 4 = 5 bytes.
constexpr std::size_t DecodedSize(std::size_t chars) { return chars / 4 * 3 + (chars % 4) * 3 / 4; }

}  // namespace

void Base64EncodeTo(const std::uint8_t* in, std::size_t n, char* out) {
  // For 20 bytes on the SSSE3 path the kernel takes 12, the portable loop 6, and the last 2 become
  // a padded group: 16 + 8 + 4 = 28 characters.
  std::size_t done = Active().encode(in, n, out);
  done += ScalarEncodeGroups(in + done, n - done, out + done / 3 * 4);
  in += done;
  out += done / 3 * 4;
  std::size_t rest = n - done;
  if (rest != 0) {
    // Missing bytes count as zero bits: the single byte 'M' (0x4D) gives the values 19 and 16,
    // hence "TQ==".
    std::uint32_t v = std::uint32_t{in[0]} << 16;
    if (rest == 2) v |= std::uint32_t{in[1]} << 8;
    out[0] = kAlphabet[(v >> 18) & 63];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
  }
}

std::string Base64Encode(const void* data, std::size_t n) {
  std::string text(Base64EncodedLength(n), '\0');
  Base64EncodeTo(static_cast<const std::uint8_t*>(data), n, text.data());
  return text;
}

std::vector<std::uint8_t> Base64DecodeText(std::string_view text) {
  const std::size_t count = AlphabetRun(text.data(), text.size());
  std::vector<std::uint8_t> bytes(DecodedSize(count));
  bytes.resize(DecodeRun(text.data(), count, bytes.data()));
  return bytes;
}

std::size_t Base64BufferSize(std::size_t n) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t groups = n / 3 + (n % 3 != 0);
  if (groups > (kMax - 1) / 4) return kMax;
  return groups * 4 + 1;
}

Base64Status Base64EncodeBuffer(const void* in, std::size_t n, char* out, std::size_t out_size,
                                std::size_t* written) {
  std::size_t needed = Base64BufferSize(n);
  // The last test matters when out_size is itself SIZE_MAX, which would otherwise pass for a size
  // that cannot be represented. A null out works as a size query.
  if (out == nullptr || out_size < needed || needed == std::numeric_limits<std::size_t>::max()) {
    if (written != nullptr) *written = needed;
    return Base64Status::kBufferTooSmall;
  }
  Base64EncodeTo(static_cast<const std::uint8_t*>(in), n, out);
  out[needed - 1] = '\0';
  if (written != nullptr) *written = needed - 1;
  return Base64Status::kOk;
}

namespace {

// What the strict decoder learns in its checking pass.
struct StrictScan {
  // Starts false so that each early return in Scan means rejection.
  bool valid = false;
  bool breaks = false;   // line breaks present: decode group by group
  std::size_t chars = 0; // alphabet characters
};

StrictScan Scan(const char* text, std::size_t n) {
  StrictScan scan;
  std::size_t pads = 0;
  std::size_t i = 0;
  while (i < n) {
    // Fast path: a run of alphabet characters before any "=".
    if (pads == 0) {
      std::size_t run = i + AlphabetRun(text + i, n - i);
      scan.chars += run - i;
      i = run;
      if (i == n) break;
    }
    char c = text[i];
    if (c == '\n') {
      scan.breaks = true;
    } else if (c == '\r') {
      // A carriage return counts only together with its line feed; the extra increment below steps
      // over the pair.
      if (i + 1 >= n || text[i + 1] != '\n') return scan;
      scan.breaks = true;
      ++i;
    } else if (c == '=') {
      // Only the upper limit is enforced, so "TQ", "TQ=" and "TQ==" are all valid.
      if (++pads > 2) return scan;
    } else {
      return scan;  // outside the alphabet, or alphabet after "="
    }
    ++i;
  }
  scan.valid = scan.chars % 4 != 1;
  return scan;
}

std::size_t DecodeScanned(const char* text, std::size_t n, const StrictScan& scan, std::uint8_t* out) {
  // Without line breaks the alphabet characters lie together at the front, with any padding behind
  // them.
  if (!scan.breaks) return DecodeRun(text, scan.chars, out);
  std::size_t done = 0;
  char group[4] = {};
  std::size_t filled = 0;
  for (std::size_t i = 0; i < n && text[i] != '='; ++i) {
    if (text[i] == '\r' || text[i] == '\n') continue;
    group[filled++] = text[i];
    if (filled == 4) {
      // Four characters are too few for a vector kernel's wide store, so exactly three bytes are
      // written.
      done += DecodeRun(group, 4, out + done);
      filled = 0;
    }
  }
  // Scan has ruled out a single leftover, so 0, 2 or 3 characters remain here and give 0, 1 or 2
  // bytes.
  return done + DecodeRun(group, filled, out + done);
}

}  // namespace

Base64Status Base64DecodeBuffer(const char* text, std::size_t n, std::uint8_t* out,
                                std::size_t out_size, std::size_t* written) {
  if (written != nullptr) *written = 0;
  if (text == nullptr && n != 0) return Base64Status::kInvalid;
  StrictScan scan = Scan(text, n);
  if (!scan.valid) return Base64Status::kInvalid;
  std::size_t size = DecodedSize(scan.chars);
  // Empty output succeeds even with a null out, since there is nothing to store.
  if (out_size < size || (out == nullptr && size != 0)) {
    if (written != nullptr) *written = size;
    return Base64Status::kBufferTooSmall;
  }
  std::size_t done = DecodeScanned(text, n, scan, out);
  if (written != nullptr) *written = done;
  return Base64Status::kOk;
}

std::optional<std::vector<std::uint8_t>> Base64DecodeStrict(std::string_view text) {
  // The usual text, alphabet characters and at most two "=" at the end, is
  // decoded in one pass that checks as it goes (the vector is ours, so bytes
  // decoded before a fault do no harm); anything else takes the checking
  // pass first.
  std::size_t n = text.size();
  // A third "=" stays in the text, fails the alphabet check below and is rejected by Scan.
  for (int pads = 0; pads < 2 && n > 0 && text[n - 1] == '='; ++pads) --n;
  std::vector<std::uint8_t> bytes(DecodedSize(n));
  const std::size_t used = Active().decode(text.data(), n, bytes.data());
  // Failing here is not yet a verdict: "TWFu" plus a line feed has n = 5, yet Scan counts 4
  // characters and the text decodes to 3 bytes.
  if (n % 4 != 1 && used + AlphabetRun(text.data() + used, n - used) == n) {
    ScalarDecodeRun(text.data() + used, n - used, bytes.data() + used / 4 * 3);
    return bytes;
  }
  StrictScan scan = Scan(text.data(), text.size());
  if (!scan.valid) return std::nullopt;
  // This can only shrink the vector, and decoding restarts from its first byte, overwriting what
  // the first attempt left.
  bytes.resize(DecodedSize(scan.chars));
  bytes.resize(DecodeScanned(text.data(), text.size(), scan, bytes.data()));
  return bytes;
}

const char* Base64PathName(Base64Path path) {
  switch (path) {
    case Base64Path::kAvx2:
      return "AVX2";
    case Base64Path::kSsse3:
      return "SSSE3";
    case Base64Path::kScalar:
      return "portable";
  }
  return "?";
}

bool Base64PathSupported(Base64Path path) { return CpuHas(path); }

Base64Path Base64ActivePath() { return ActivePath().load(); }

bool UseBase64Path(Base64Path path) {
  // Checked before the store, because a path the CPU lacks would make the next codec call execute
  // unsupported instructions.
  if (!CpuHas(path)) return false;
  ActivePath().store(path);
  return true;
}

}  // namespace kvq::util
