/*
 * Turns a signature's trajectory XML into a width, a height and a flat list of samples, from
 * memory or from a file. The file reader enforces the size limit and hands the whole text to the
 * parser, which walks the Ps elements and their pif children in document order. Numbers are read
 * leniently: the number at the start of an attribute counts, what follows it is ignored, and no
 * number means 0. Unreadable, oversized or malformed input gives no value, while well-formed XML
 * without the expected root gives an empty trajectory.
 */
#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>

#include "platform/fs.h"
#include "replay/trajectory.h"

namespace kvq::replay {
namespace {

constexpr double kMaxCoordinate = 1e6;         // far outside any screen
constexpr std::int64_t kMaxTime = 1'000'000'000'000;  // ms, about 31 years
constexpr int kMaxPressure = 1000;              // a 1000-pixel pen

std::string_view Attribute(const tinyxml2::XMLElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v != nullptr ? std::string_view(v) : std::string_view();
}

std::string_view SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  return text.substr(i);
}

// Clamping before the cast keeps a huge number from wrapping: "9999999999" becomes the largest
// int.
int SizeValue(std::string_view text) {
  return static_cast<int>(std::clamp<std::int64_t>(LeadingInteger(text), std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

std::int64_t LeadingInteger(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    // The test comes before the multiplication because signed overflow is undefined. Once at kMax
    // the value stays there, and -kMax still fits, so both signs saturate.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

double LeadingDecimal(std::string_view text) {
  text = SkipBlanks(text);
  // from_chars accepts a minus sign but no plus sign.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  // from_chars does not look at the locale: a desktop's decimal comma does
  // not change what "12.5" means.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // "inf" and "nan" parse without an error, hence the second test.
  if (result.ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

std::optional<Trajectory> ParseTrajectory(std::string_view xml) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return std::nullopt;
  Trajectory out;
  const tinyxml2::XMLElement* root = doc.FirstChildElement("ArrayOfPS");
  if (root == nullptr) return out;
  const std::string_view size = Attribute(root, "xmlns:xsi");
  const std::size_t comma = size.find(',');
  out.width = SizeValue(size.substr(0, comma));
  // "800,480" gives 800 and 480; without a comma the whole text is the width and the height is 0.
  out.height = comma == std::string_view::npos ? 0 : SizeValue(size.substr(comma + 1));
  for (const tinyxml2::XMLElement* ps = root->FirstChildElement("Ps"); ps != nullptr;
       ps = ps->NextSiblingElement("Ps")) {
    const std::string_view act = Attribute(ps, "act");
    const bool pen_up = act == "0" || act == "1";
    const tinyxml2::XMLElement* parameters = ps->FirstChildElement("parameters");
    if (parameters == nullptr) continue;
    for (const tinyxml2::XMLElement* pif = parameters->FirstChildElement("pif"); pif != nullptr;
         pif = pif->NextSiblingElement("pif")) {
      Sample s;
      s.x = std::clamp(LeadingDecimal(Attribute(pif, "x")), -kMaxCoordinate, kMaxCoordinate);
      s.y = std::clamp(LeadingDecimal(Attribute(pif, "y")), -kMaxCoordinate, kMaxCoordinate);
      // Pressure 0.3 asks for a 3-pixel pen. A negative pressure is no pen.
      const double p = std::clamp(LeadingDecimal(Attribute(pif, "p")) * 10.0, 0.0, double{kMaxPressure});
      // The cast drops the fraction: 0.29 gives 2.9 and then 2. Pen-up samples keep their position
      // and time.
      s.pressure = pen_up ? 0 : static_cast<int>(p);
      s.t = std::clamp(LeadingInteger(Attribute(pif, "t")), -kMaxTime, kMaxTime);
      out.samples.push_back(s);
    }
  }
  return out;
}

std::optional<Trajectory> ReadTrajectoryFile(std::string_view gbk_path) {
  std::FILE* file = plat::OpenFile(gbk_path, "rb");
  if (file == nullptr) return std::nullopt;
  // One byte more than the limit tells a file that is too large.
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  // The size is tested after each read, so the text grows at most one buffer past the limit.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= kMaxTrajectoryBytes) {
    text.append(buffer, got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || text.size() > kMaxTrajectoryBytes) return std::nullopt;
  return ParseTrajectory(text);
}

}  // namespace kvq::replay
