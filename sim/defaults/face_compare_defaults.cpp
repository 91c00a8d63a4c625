// The terminal's comparisons under tag 48: two pictures the PC sends
// ("type" 0), the search of a face feature among the faces the terminal holds
// ("type" 1) and the search of a fingerprint feature ("type" 2, the
// fingerprint defaults'); and a camera frame with the face feature of it
// (tag 69).
//
// A face check with video (tag 47) answers the check's JSON and a recording
// in one unchecked frame, long enough over USB to need the PC's flow
// acknowledgements.
//
// The camera always sees the same customer, whom the terminal holds under the
// ID "0001": every frame's feature names that face (with bytes of its own
// capture), and the face search finds it; any other feature is not found.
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
#include "defaults/camera_frames_defaults.h"
#include "defaults/fingerprint_defaults.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "sim/handler_registry.h"
#include "sim/signed_pdf.h"

namespace kvq::sim {
namespace {

constexpr int kPassScore = 60;
constexpr char kFaceMagic[] = "KVQFACE1";
constexpr char kCustomerId[] = "0001";

std::string FaceFeature(std::uint64_t capture) {
  std::string bytes(kFaceMagic);
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((capture >> (8 * i)) & 0xFF));
  return util::Base64Encode(bytes);
}

bool IsCustomersFace(const std::string& feature) {
  const std::optional<std::vector<std::uint8_t>> bytes = util::Base64DecodeStrict(feature);
  const std::string magic(kFaceMagic);
  return bytes && bytes->size() == magic.size() + 8 &&
         std::equal(magic.begin(), magic.end(), bytes->begin());
}

std::string Snapshot() { return util::Base64Encode(signing::SnapshotPng(320, 240)); }

void SearchFace(const Request& q, Responder& a) {
  const std::string feature = q.JsonString("FaceFeature");
  if (!IsCustomersFace(feature)) {
    a.SendChecked(q.tag, R"({"passFlag":1})");
    return;
  }
  JsonMessage j;
  j.AddInt("passFlag", 0);
  j.AddString("base64Face", Snapshot());
  j.AddString("base64_FaceFeature", FaceFeature(0));
  j.AddString("ID", kCustomerId);
  a.SendChecked(q.tag, j.ToText());
}

void FrameWithFeature(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("json error");
    return;
  }
  JsonMessage j;
  j.AddString("base64Frame", Snapshot());
  j.AddString("Feature", FaceFeature(q.sequence));
  a.SendChecked(q.tag, j.ToText());
}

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
      return SearchFace(q, a);
    case 2:
      return SearchFingerFeature(q, a);
    default:
      a.SendError("unknown type");
  }
}

// Bytes that stand for a short recording: a container head, then frames.
std::string Recording(std::uint64_t capture) {
  std::string v("\0\0\0\x18" "ftypmp42", 12);
  v.reserve(80 * 1024);
  std::uint32_t x = static_cast<std::uint32_t>(capture) * 2654435761u + 1;
  while (v.size() < 80 * 1024) {
    x = x * 1664525u + 1013904223u;
    v.push_back(static_cast<char>(x >> 24));
  }
  return v;
}

void FaceWithVideo(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("json error");
    return;
  }
  if (!a.WaitForCustomer().proceeded()) return;
  JsonMessage j;
  // The person's texts go out in UTF-8.
  j.AddString("name", reinterpret_cast<const char*>(u8"张三"));
  j.AddString("sex", reinterpret_cast<const char*>(u8"男"));
  j.AddString("nation", reinterpret_cast<const char*>(u8"汉"));
  j.AddString("addr", reinterpret_cast<const char*>(u8"北京市东城区示例路1号"));
  j.AddString("birth", "19900101");
  j.AddString("id_num", "110101199001010011");
  j.AddString("depart", reinterpret_cast<const char*>(u8"北京市公安局东城分局"));
  j.AddString("validityTime", "20200101-20400101");
  j.AddString("base64_ID", Snapshot());
  j.AddString("base64_Face", Snapshot());
  j.AddInt("passFlag", 0);
  j.AddString("time", "20261214120000");
  j.AddString("score", "92");
  const std::string json = j.ToText();
  const std::string video = Recording(q.sequence);
  a.SendUnchecked(q.tag, VideoAnswerPayload(json, video), SendOptions{.flow_ack = true});
}

void Install(HandlerRegistry& r) {
  r.SetHandler(tag::kImageCompare, CompareOrSearch);
  r.SetHandler(tag::kFrameWithFeature, FrameWithFeature);
  r.SetHandler(tag::kFaceWithVideo, FaceWithVideo);
}
KVQ_SIM_DEFAULTS(face_compare, Install);

}  // namespace

}  // namespace kvq::sim
