// Texts across the control's boundary against a copy of the same bytes:
// GBK to UTF-8 of a long ASCII text (a file's Base64 in a result or an
// event), of the same text handed over, of mixed Chinese and ASCII, and
// UTF-8 to GBK of the mixed text. Interleaved rounds, medians and spread.
//
//   files_text_bench [MiB] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace {

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Figures {
  std::vector<double> ms;
  void Add(double v) { ms.push_back(v); }
  double Median() const {
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double Min() const { return *std::min_element(ms.begin(), ms.end()); }
  double Max() const { return *std::max_element(ms.begin(), ms.end()); }
};

template <typename F>
double Time(F f) {
  const double t0 = NowMs();
  f();
  return NowMs() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::size_t size = mib << 20;
  std::string ascii(size, 'A');
  for (std::size_t i = 0; i < size; ++i) ascii[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7 % 64];
  std::string mixed_gbk;  // a person's texts: names, addresses, numbers
  while (mixed_gbk.size() < size) mixed_gbk += "\xD5\xC5\xC8\xFD,110101199001011234,\xB1\xB1\xBE\xA9\xCA\xD0;";
  const std::string mixed_utf8 = kvq::plat::GbkToUtf8(mixed_gbk);

  Figures copy, ascii_conv, ascii_moved, mixed_conv, mixed_back;
  std::size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    copy.Add(Time([&] { std::string c(ascii); sink += c.size(); }));
    ascii_conv.Add(Time([&] { sink += kvq::plat::GbkToUtf8(ascii).size(); }));
    std::string handed(ascii);
    ascii_moved.Add(Time([&] { sink += kvq::plat::GbkToUtf8Moved(std::move(handed)).size(); }));
    mixed_conv.Add(Time([&] { sink += kvq::plat::GbkToUtf8(mixed_gbk).size(); }));
    mixed_back.Add(Time([&] { sink += kvq::plat::Utf8ToGbk(mixed_utf8).size(); }));
  }
  auto row = [&](const char* what, const Figures& f) {
    std::printf("  %-38s %8.2f ms (%.2f-%.2f)  %5.2f x the copy\n", what, f.Median(), f.Min(), f.Max(),
                f.Median() / copy.Median());
  };
  std::printf("texts of %zu MiB, %d interleaved rounds; median (min-max)\n", mib, rounds);
  row("copy of the ASCII text (anchor)", copy);
  row("GBK->UTF-8, ASCII", ascii_conv);
  row("GBK->UTF-8, ASCII handed over", ascii_moved);
  row("GBK->UTF-8, mixed Chinese and ASCII", mixed_conv);
  row("UTF-8->GBK, mixed Chinese and ASCII", mixed_back);
  return sink == 0 ? 1 : 0;
}
