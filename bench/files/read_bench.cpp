// Reading a document whole, 1 to 128 MiB, in milliseconds per MiB: the cost
// must stay linear, with no step where the allocator starts mapping fresh
// pages for each buffer (32 MiB). Sizes interleaved within each round;
// medians and spread of the rounds.
//
//   files_read_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_io.h"

namespace {

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::vector<std::size_t> sizes_mib = {1, 2, 4, 8, 16, 24, 31, 33, 40, 48, 64, 96, 128};
  const auto dir = std::filesystem::temp_directory_path() / ("kvq-read-bench-" + std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  for (std::size_t mib : sizes_mib) {
    paths.push_back((dir / (std::to_string(mib) + ".pdf")).string());
    std::ofstream out(paths.back(), std::ios::binary);
    std::vector<char> piece(1 << 20);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 2654435761u >> 13);
    for (std::size_t m = 0; m < mib; ++m) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  std::vector<std::vector<double>> per_mib(sizes_mib.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < sizes_mib.size(); ++i) {
      const double t0 = NowMs();
      const auto bytes = kvq::util::ReadWholeFile(paths[i], 256ull << 20);
      const double ms = NowMs() - t0;
      if (!bytes || bytes->size() != sizes_mib[i] << 20) {
        std::fprintf(stderr, "read of %zu MiB failed\n", sizes_mib[i]);
        return 2;
      }
      per_mib[i].push_back(ms / static_cast<double>(sizes_mib[i]));
    }
  }
  std::printf("ReadWholeFile, %d interleaved rounds: ms per MiB, median (min-max)\n", rounds);
  for (std::size_t i = 0; i < sizes_mib.size(); ++i) {
    std::vector<double> v = per_mib[i];
    std::sort(v.begin(), v.end());
    std::printf("  %4zu MiB  %.3f (%.3f-%.3f)\n", sizes_mib[i], v[v.size() / 2], v.front(), v.back());
  }
  std::filesystem::remove_all(dir);
  return 0;
}
