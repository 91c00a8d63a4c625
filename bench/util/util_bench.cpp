// Base64 and MD5 throughput on a 20 MiB document (bytes per second of input
// for the encoders and the digest, of Base64 text for the decoders).
//
// At the end of the run, measured in paired rounds so both sides see the same
// load on a shared machine (medians printed):
// Times are the thread's CPU time (see Seconds()).
//   - MD5 of a 256 MiB buffer against libcrypto's MD5 of the same buffer
//     (target: ratio >= 0.9);
//   - each Base64 codec on every path this CPU has, in GB/s, beside a plain
//     copy of the same bytes (target: >= 4 GB/s on the best path).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "util/file_utils.h"
#include "common/base64_simd.h"
#include "common/md5.h"

namespace {

constexpr std::size_t kSize = 20u << 20;

const std::string& Document() {
  static const std::string bytes = [] {
    std::string b(kSize, '\0');
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
      std::uint64_t v = random();
      std::memcpy(&b[i], &v, 8);
    }
    return b;
  }();
  return bytes;
}

const std::string& DocumentBase64() {
  static const std::string text = kvq::util::Base64Encode(Document());
  return text;
}

void Base64Encode(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) benchmark::DoNotOptimize(kvq::util::Base64Encode(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(Base64Encode)->Unit(benchmark::kMillisecond);

void Base64DecodeText(benchmark::State& state) {
  const std::string& text = DocumentBase64();
  for (auto _ : state) benchmark::DoNotOptimize(kvq::util::Base64DecodeText(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Base64DecodeText)->Unit(benchmark::kMillisecond);

void Base64DecodeStrict(benchmark::State& state) {
  const std::string& text = DocumentBase64();
  for (auto _ : state) benchmark::DoNotOptimize(kvq::util::Base64DecodeStrict(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Base64DecodeStrict)->Unit(benchmark::kMillisecond);

void Md5(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) benchmark::DoNotOptimize(kvq::util::Md5Of(doc.data(), doc.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(Md5)->Unit(benchmark::kMillisecond);

// The method end to end: read the file and encode it.
void GetFileBase64(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "kvq-util-bench.bin";
  std::ofstream(path, std::ios::binary) << Document();
  for (auto _ : state) benchmark::DoNotOptimize(kvq::util::GetFileBase64(path.string()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  std::filesystem::remove(path);
}
BENCHMARK(GetFileBase64)->Unit(benchmark::kMillisecond);

// CPU seconds this thread spent in one call of f. Both sides of every
// comparison here run on the calling thread alone; on a machine shared with
// other work the wall clock would mostly measure how often the thread got a
// core.
double Seconds(const std::function<void()>& f) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double t0 = now();
  f();
  return now() - t0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median over rounds of time(baseline) / time(ours), the order alternating.
struct Paired {
  double ours_seconds, baseline_seconds, ratio;
};
Paired PairedRounds(int rounds, const std::function<void()>& ours, const std::function<void()>& baseline) {
  ours();
  baseline();
  std::vector<double> o, b, r;
  for (int i = 0; i < rounds; ++i) {
    double to, tb;
    if (i % 2 == 0) {
      to = Seconds(ours);
      tb = Seconds(baseline);
    } else {
      tb = Seconds(baseline);
      to = Seconds(ours);
    }
    o.push_back(to);
    b.push_back(tb);
    r.push_back(tb / to);
  }
  return {Median(o), Median(b), Median(r)};
}

void PrintMd5Ratio() {
  constexpr std::size_t kMd5Size = 256u << 20;
  std::vector<std::uint8_t> buffer(kMd5Size);
  std::mt19937_64 random(2);
  for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    std::uint64_t v = random();
    std::memcpy(&buffer[i], &v, 8);
  }
  kvq::util::Md5Digest ours{};
  unsigned char theirs[EVP_MAX_MD_SIZE];
  unsigned int theirs_size = 0;
  const Paired p = PairedRounds(
      9, [&] { ours = kvq::util::Md5Of(buffer.data(), buffer.size()); },
      [&] { EVP_Digest(buffer.data(), buffer.size(), theirs, &theirs_size, EVP_md5(), nullptr); });
  const bool same = theirs_size == ours.size() && std::memcmp(theirs, ours.data(), ours.size()) == 0;
  std::printf("MD5, 256 MiB, 9 paired rounds: ours %.0f MB/s, libcrypto %.0f MB/s, ratio %.2f (median); target >= 0.90%s\n",
              kMd5Size / p.ours_seconds / 1e6, kMd5Size / p.baseline_seconds / 1e6, p.ratio,
              same ? "" : "  DIGESTS DIFFER");
}

void PrintBase64Rates() {
  using kvq::util::Base64Path;
  const std::string& doc = Document();
  const std::string& text = DocumentBase64();
  std::vector<char> text_area(text.size());
  std::vector<std::uint8_t> byte_area(doc.size());
  std::vector<char> copy_area(text.size());
  const Base64Path before = kvq::util::Base64ActivePath();
  for (Base64Path path : {Base64Path::kScalar, Base64Path::kSsse3, Base64Path::kAvx2}) {
    if (!kvq::util::UseBase64Path(path)) continue;
    struct Case {
      const char* name;
      std::size_t bytes;  // counted: input bytes for the encoder, text for the decoders
      std::function<void()> run;
    };
    const Case cases[] = {
        {"encode into a kept area", doc.size(),
         [&] {
           kvq::util::Base64EncodeTo(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size(), text_area.data());
         }},
        {"encode to a new text", doc.size(), [&] { benchmark::DoNotOptimize(kvq::util::Base64Encode(doc)); }},
        {"text decoder", text.size(), [&] { benchmark::DoNotOptimize(kvq::util::Base64DecodeText(text)); }},
        {"buffer decoder into a kept area", text.size(),
         [&] {
           std::size_t written = 0;
           kvq::util::Base64DecodeBuffer(text.data(), text.size(), byte_area.data(), byte_area.size(), &written);
         }},
        {"buffer decoder to a new vector", text.size(),
         [&] { benchmark::DoNotOptimize(kvq::util::Base64DecodeStrict(text)); }},
    };
    for (const Case& c : cases) {
      const Paired p = PairedRounds(15, c.run, [&] { std::memcpy(copy_area.data(), text.data(), c.bytes); });
      std::printf("Base64 %-32s %-8s %5.2f GB/s  (copy of the same bytes %5.2f GB/s)\n", c.name,
                  kvq::util::Base64PathName(path), c.bytes / p.ours_seconds / 1e9, c.bytes / p.baseline_seconds / 1e9);
    }
  }
  kvq::util::UseBase64Path(before);
  std::printf("Base64 target: >= 4 GB/s for the encoder and both decoders on the best path of the CPU\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintMd5Ratio();
  PrintBase64Rates();
  benchmark::Shutdown();
  return 0;
}
