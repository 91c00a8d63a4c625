// The terminal's card reader and face check: the card read (26), the read
// with the camera (40), the ID capture (60 start, 61 stop), the upload of a
// face and an ID picture (command 0x41 on the template-update signatures)
// and the face check (21).
//
// The customer places a made-up card (id_card_data.h) after WaitForCustomer;
// the card follows from the request's sequence number, so a run is the same
// every time. A read first answers the texts off the chip ("OperationStr"
// "doing"), then the whole card with photo and fingerprint data. The
// extended read ("type" 1) also sends the front the terminal composed
// itself; a card-UID read ("CardType" 1) answers the UID alone, once. The face check without a photo first reports
// the card it read ("doing"), then the check; with a photo it reports once.
// The score is 86 to 98 for the customer, and low for a photo that is not
// the card's; "passFlag" is 0 when it reaches the request's "score".
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "common/base64.h"
#include "defaults/defaults.h"
#include "defaults/id_card_defaults.h"
#include "defaults/id_card_data.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "sim/handler_registry.h"
#include "sim/terminal_simulator.h"

namespace kvq::sim {
namespace {

using idcard::SyntheticCard;

void AddCardTexts(JsonMessage& j, const SyntheticCard& c) {
  j.AddString("name", c.name);
  j.AddString("sex", c.sex);
  j.AddString("nation", c.nation);
  j.AddString("birth", c.birth);
  j.AddString("addr", c.addr);
  j.AddString("id_num", c.id_num);
  j.AddString("depart", c.depart);
  j.AddString("validityTime", c.validity);
}

std::string PhotoBase64(const SyntheticCard& c) {
  return util::Base64Encode(idcard::HolderPhotoJpeg(c.seed));
}

void ReadCard(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("json error");
    return;
  }
  if (!a.WaitForCustomer().proceeded()) return;
  const SyntheticCard c = idcard::MakeCard(static_cast<std::uint32_t>(q.sequence));
  a.Log("card read: " + c.id_num);
  if (q.JsonInt("CardType") == 1) {
    JsonMessage j;
    j.AddString("OperationStr", "end");
    j.AddString("cardUID", c.card_uid);
    a.SendChecked(q.tag, j.ToText());
    return;
  }
  // The texts come off the chip first, the photo and fingerprint data later.
  JsonMessage texts;
  texts.AddString("OperationStr", "doing");
  AddCardTexts(texts, c);
  texts.AddString("cardUID", c.card_uid);
  if (!a.SendChecked(q.tag, texts.ToText())) return;
  JsonMessage j;
  j.AddString("OperationStr", "end");
  AddCardTexts(j, c);
  j.AddString("fpdata", c.fpdata);
  j.AddString("base64_ID", PhotoBase64(c));
  j.AddString("cardUID", c.card_uid);
  j.AddString("idCardBase64",
              q.JsonInt("type") == 1 ? util::Base64Encode(idcard::FinishedFrontJpeg(c)) : "");
  a.SendChecked(q.tag, j.ToText());
}

void FrameWithIdInfo(const Request& q, Responder& a) {
  if (!a.WaitForCustomer().proceeded()) return;
  const SyntheticCard c = idcard::MakeCard(static_cast<std::uint32_t>(q.sequence));
  JsonMessage j;
  j.AddString("name", c.name);
  j.AddString("id_num", c.id_num);
  j.AddString("base64_ID", PhotoBase64(c));
  a.SendChecked(q.tag, j.ToText());
}

// While it captures, the terminal reports itself busy.
void StartCapture(const Request& q, Responder& a) {
  a.simulator().UpdateInfo([](TerminalInfo& i) { i.IsBusiness = true; });
  a.SendTag(q.tag);
}

void StopCapture(const Request& q, Responder& a) {
  a.simulator().UpdateInfo([](TerminalInfo& i) { i.IsBusiness = false; });
  const SyntheticCard c = idcard::MakeCard(static_cast<std::uint32_t>(q.sequence));
  JsonMessage j;
  j.AddString("Base64_Face", util::Base64Encode(idcard::LiveFaceJpeg(c.seed)));
  j.AddString("Base64_ID", util::Base64Encode(idcard::FinishedFrontJpeg(c)));
  a.SendUnchecked(q.tag, j.ToText());
}

std::string PictureSize(const std::string& base64) {
  const std::vector<std::uint8_t> bytes = util::Base64DecodeText(base64);
  const cv::Mat m = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
  return m.empty() ? "no picture" : std::to_string(m.cols) + "x" + std::to_string(m.rows);
}

std::string FaceTime(const Request& q) {
  char b[32];
  std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", q.JsonInt("Year"), q.JsonInt("Month"),
                q.JsonInt("Day"), q.JsonInt("Hour"), q.JsonInt("Minute"), q.JsonInt("Second"));
  return b;
}

void FaceCheck(const Request& q, Responder& a) {
  const int type = q.JsonInt("type");
  if (!q.is_json()) {
    a.SendError("json error");
    return;
  }
  if (!a.WaitForCustomer().proceeded()) return;
  const auto seed = static_cast<std::uint32_t>(q.sequence);
  const SyntheticCard c = idcard::MakeCard(seed);
  const std::string photo = PhotoBase64(c);
  if (type == 0) {  // the card first
    JsonMessage card;
    AddCardTexts(card, c);
    card.AddString("fpdata", c.fpdata);
    card.AddString("base64_ID", photo);
    card.AddString("operationStr", "doing");
    if (!a.SendChecked(q.tag, card.ToText())) return;
  }
  // A photo other than the card's own is somebody else.
  const std::string face = q.JsonString("face");
  const bool stranger = type != 0 && !face.empty() && face != photo;
  const int score = stranger ? 20 + static_cast<int>(seed % 30) : 86 + static_cast<int>(seed % 13);
  JsonMessage j;
  AddCardTexts(j, c);
  j.AddString("fpdata", c.fpdata);
  j.AddString("base64_ID", photo);
  const std::string live = util::Base64Encode(idcard::LiveFaceJpeg(seed));
  j.AddString("base64_Face", live);
  j.AddInt("passFlag", score >= q.JsonInt("score") ? 0 : 1);
  j.AddString("time", FaceTime(q));
  j.AddString("score", std::to_string(score));
  j.AddString("base64_cut", photo);
  j.AddString("face", face.empty() ? "" : "1");
  j.AddString("finger", q.JsonInt("fpcompare") == 1 ? "1" : "");
  j.AddInt("faceState", 0);
  j.AddString("base64_FaceFeature", util::Base64Encode("KVQFACE1" + c.id_num));
  j.AddString("operationStr", "end");
  a.Log("face check: score " + std::to_string(score));
  a.SendChecked(q.tag, j.ToText());
}

}  // namespace

void TakeIdPictures(const Request& q, Responder& a) {
  JsonMessage j;
  if (!j.Parse(q.text())) {
    a.Log("ID pictures refused: not a JSON object");
    return;
  }
  a.Log("ID pictures taken: face " + PictureSize(j.GetString("Base64_Face")) + ", ID " +
        PictureSize(j.GetString("Base64_ID")));
}

namespace {

void Install(HandlerRegistry& r) {
  r.SetHandler(tag::kReadId, ReadCard);
  r.SetHandler(tag::kFrameWithIdInfo, FrameWithIdInfo);
  r.SetHandler(tag::kStartIdCapture, StartCapture);
  r.SetHandler(tag::kStopIdCapture, StopCapture);
  r.SetHandler(tag::kFace, FaceCheck);
}
KVQ_SIM_DEFAULTS(id_card, Install);

}  // namespace

}  // namespace kvq::sim
