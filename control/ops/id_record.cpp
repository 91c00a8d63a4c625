/*
 * Turns the terminal's card answers into host records and runs the receive loop that delivers
 * them. ReadIdFields takes the values out of an answer, AddIdKeys and AddCardFaces write them into
 * a record, and ReportAnswers drives the exchange around these steps. The caller's `use` function
 * joins the two sides: it judges each parsed answer and supplies the closure that builds its
 * record. Values are copied out of the answer first, because the reply is freed before the last
 * record is built.
 */
#include "id_record.h"

#include <cstring>
#include <memory>

#include "common/result_codes.h"
#include "platform/text.h"

namespace kvq::ops::detail {

std::string AnswerText(const JsonMessage& answer, std::string_view key) {
  std::string text = answer.GetString(key);
  // The search is bounded by the string's size: four bytes "AB", NUL, "C" give 2 and leave "AB",
  // while a text without a NUL keeps its length.
  text.resize(strnlen(text.c_str(), text.size()));
  return text;
}

std::string AnswerPersonText(const JsonMessage& answer, std::string_view key) {
  return plat::Utf8ToGbk(AnswerText(answer, key));
}

IdFields ReadIdFields(const JsonMessage& answer) {
  IdFields id;
  CardTexts& t = id.texts;
  t.name = AnswerPersonText(answer, "name");
  t.sex = AnswerPersonText(answer, "sex");
  t.nation = AnswerPersonText(answer, "nation");
  t.birth = AnswerPersonText(answer, "birth");
  t.addr = AnswerPersonText(answer, "addr");
  t.id_num = AnswerPersonText(answer, "id_num");
  t.depart = AnswerPersonText(answer, "depart");
  t.validity_time = AnswerPersonText(answer, "validityTime");
  id.fpdata = AnswerText(answer, "fpdata");
  id.photo = AnswerText(answer, "base64_ID");
  id.card_uid = AnswerText(answer, "cardUID");
  id.finished_front = AnswerText(answer, "idCardBase64");
  return id;
}

// The card UID and the finished front are left out; a caller that wants the UID in its record adds
// it itself.
void AddIdKeys(JsonMessage& record, const IdFields& id) {
  const CardTexts& t = id.texts;
  record.AddString("name", t.name);
  record.AddString("sex", t.sex);
  record.AddString("nation", t.nation);
  record.AddString("birth", t.birth);
  record.AddString("addr", t.addr);
  record.AddString("id_num", t.id_num);
  record.AddString("depart", t.depart);
  record.AddString("fpdata", id.fpdata);
  record.AddString("base64_ID", id.photo);
  record.AddString("validityTime", t.validity_time);
}

int AddCardFaces(DeviceSession& session, JsonMessage& record, const IdFields& id) {
  session.LogText(id.finished_front.empty() ? "PC合成" : "安卓合成");
  const CardFaces faces = ComposeCardFaces(id.texts, id.photo, id.finished_front);
  // Only the missing front template fails the record. Any other composing trouble just leaves the
  // pictures out, and the result is still 0.
  if (faces.status == CardFacesStatus::kNoFrontTemplate) return kErrBadData;
  // Both pictures or neither.
  if (faces.status == CardFacesStatus::kOk && !faces.back_bmp_base64.empty() &&
      !faces.front_bmp_base64.empty()) {
    record.AddString("BackImgBase64", faces.back_bmp_base64);
    record.AddString("FrontImgBase64", faces.front_bmp_base64);
  }
  return kOk;
}

void ReportAnswers(DeviceSession& session, std::uint8_t tag, ExchangeToken& exchange,
                   const Completion& done, const std::function<AnswerUse(JsonMessage)>& use) {
  for (;;) {
    const int rc = session.ReceiveFrame(tag, /*check_crc=*/true, /*acknowledge_flow=*/false);
    if (rc != kOk) {
      exchange.Release();
      if (rc != kCancelled) done(rc, {});
      return;
    }
    JsonMessage json;
    const bool parsed = json.Parse(session.reply_payload(), session.reply_length());
    // For an unparsed answer the default AnswerUse has `more` false, so the link is released
    // below, but its `record` is empty and must not be called.
    const AnswerUse answer = parsed ? use(std::move(json)) : AnswerUse{};
    // The terminal keeps the link until its last answer.
    if (!answer.more) {
      session.FreeReply();
      exchange.Release();
    }
    if (!parsed) return done(kErrProtocol, {});
    if (answer.silent) return;
    // Runs only after the parsed and silent checks. With more answers to come the link is still
    // held while the record is built.
    auto [code, record] = answer.record();
    if (code != kOk) {
      // A failed record ends the loop even if more answers were announced, and in that case the
      // exchange has not been released yet.
      exchange.Release();
      return done(code, {});
    }
    // For a card read answering "doing", "doing", "success", this runs twice and the third answer
    // ends the loop without a completion.
    done(kOk, {{std::move(record)}, {}});
    if (!answer.more) return;
  }
}

}  // namespace kvq::ops::detail
