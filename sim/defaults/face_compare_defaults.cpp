// The terminal's comparisons under tag 48: two pictures the PC sends
// ("type" 0), the search of a face feature among the faces the terminal holds
// ("type" 1; it holds none until a test gives it some) and the search of a
// fingerprint feature ("type" 2, the fingerprint defaults').
//
// Two pictures score by the share of bytes they have in common at the same
// places: the same picture scores 100, two different photographs next to
// nothing; 60 passes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "defaults/defaults.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "sim/handler_registry.h"

namespace kvq::sim {
namespace {

constexpr int kPassScore = 60;

int PictureScore(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t longer = std::max(a.size(), b.size());
  if (longer == 0) return 0;
  std::size_t same = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) same += a[i] == b[i];
  return static_cast<int>(same * 100 / longer);
}

void ComparePictures(const Request& q, Responder& a) {
  const std::optional<std::vector<std::uint8_t>> img1 =
      util::Base64DecodeStrict(q.JsonString("Img1"));
  const std::optional<std::vector<std::uint8_t>> img2 =
      util::Base64DecodeStrict(q.JsonString("Img2"));
  const int score = img1 && img2 ? PictureScore(*img1, *img2) : 0;
  JsonMessage j;
  j.AddInt("passFlag", score >= kPassScore ? 0 : 1);
  j.AddInt("score", score);
  a.Log("picture comparison: score " + std::to_string(score));
  a.SendChecked(q.tag, j.ToText());
}

void CompareOrSearch(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("json error");
    return;
  }
  switch (q.JsonInt("type")) {
    case 0:
      return ComparePictures(q, a);
    case 1:
      a.SendChecked(q.tag, R"({"passFlag":1})");
      return;
    case 2:
      return SearchFingerFeature(q, a);
    default:
      a.SendError("unknown type");
  }
}

}  // namespace

void RegisterFaceCompareDefaults(HandlerRegistry& r) { r.SetHandler(tag::kImageCompare, CompareOrSearch); }

}  // namespace kvq::sim
