// The pen trajectory of a signature as the terminal records it: an XML
// document "ArrayOfPS" whose "xmlns:xsi" holds the signing area "W,H", with
// groups "Ps" (act: "0" touch, "2" moving, "1" lift) of samples
// "parameters"/"pif" (x, y, p, t, i).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::replay {

// One pen sample, converted as the replay reads it: numbers that do not parse
// count as 0, and values out of any sensible range are clamped, so no file
// can make the drawing or the timing misbehave.
struct Sample {
  double x = 0;        // pixels of the signing area
  double y = 0;
  int pressure = 0;    // 0: pen up (act "0" or "1"); else p x 10, truncated
  std::int64_t t = 0;  // milliseconds
};

struct Trajectory {
  int width = 0;  // W and H of "xmlns:xsi"; 0 when missing or unreadable
  int height = 0;
  std::vector<Sample> samples;  // in document order
};

// A file larger than this is not read (a trajectory is a few hundred KB).
inline constexpr std::size_t kMaxTrajectoryBytes = 64u << 20;

// nullopt when the text is not well-formed XML (nesting deeper than the
// reader allows counts as not well-formed). Missing elements and attributes
// read as empty: without "ArrayOfPS" the trajectory is empty.
std::optional<Trajectory> ParseTrajectory(std::string_view xml);
// The same for a file (GBK path); nullopt also when it cannot be read or is
// larger than kMaxTrajectoryBytes.
std::optional<Trajectory> ReadTrajectoryFile(std::string_view gbk_path);

// The decimal-to-integer rule of the format: leading blanks, a sign, then
// leading digits; no digits give 0. Clamped to the int64 range.
std::int64_t LeadingInteger(std::string_view text);
// A decimal number with a fraction: leading blanks, then the longest number
// at the start; nothing readable, infinities and NaN give 0.
double LeadingDecimal(std::string_view text);

}  // namespace kvq::replay
