// Base64 and MD5 throughput on a 20 MiB document (bytes per second of input
// for the encoders and the digest, of Base64 text for the decoders).
#include <benchmark/benchmark.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "util/file_utils.h"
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

}  // namespace

BENCHMARK_MAIN();
