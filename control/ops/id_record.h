// The ID card's fields as the terminal sends them (in the answers of a card
// read and of a face check), and the record keys they become. Both families
// read, convert and compose the card here; not part of the operations'
// interface.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "devicelink/device_session.h"
#include "devicelink/json_message.h"
#include "ops/async_op.h"
#include "ops/card_faces.h"

namespace kvq::ops::detail {

// A text member of an answer as received, up to its first NUL (texts leave
// the system zero-terminated); "" when missing or not a string.
std::string AnswerText(const JsonMessage& answer, std::string_view key);
// A person's text: the terminal's UTF-8 in GBK. What GBK cannot hold, and
// bytes that are no UTF-8, become '?'.
std::string AnswerPersonText(const JsonMessage& answer, std::string_view key);

struct IdFields {
  CardTexts texts;             // GBK
  std::string fpdata;          // "fpdata", as received
  std::string photo;           // "base64_ID", as received
  std::string card_uid;        // "cardUID", as received
  std::string finished_front;  // "idCardBase64": used for the front, not passed on
};

IdFields ReadIdFields(const JsonMessage& answer);

// "name", "sex", "nation", "birth", "addr", "id_num", "depart", "fpdata",
// "base64_ID", "validityTime", in this order.
void AddIdKeys(JsonMessage& record, const IdFields& id);

// Composes both card faces, noting in the transaction log which front is
// used ("安卓合成": the terminal's own, "PC合成": drawn here), and appends
// "BackImgBase64" and "FrontImgBase64" when both pictures were encoded
// (neither otherwise). 0, or -10 when the card-front template cannot be had.
int AddCardFaces(DeviceSession& session, JsonMessage& record, const IdFields& id);

// What a worker does with one answer of the terminal.
struct AnswerUse {
  bool more = false;    // another answer follows: the link stays with the worker
  bool silent = false;  // the answer ends the operation without a completion
  // The answer's record (code 0) or failure code; runs after the link is
  // released when no answer follows, so it holds its values itself.
  std::function<std::pair<int, std::string>()> record;
};

// The worker of the card reads and face checks: receives checked answers
// with `tag` until one after which no answer follows, and reports each with
// one completion (code, {record}); a receive failure ends it with its code,
// an answer that is no JSON object with -7, a cancel silently.
void ReportAnswers(DeviceSession& session, std::uint8_t tag, ExchangeToken& exchange,
                   const Completion& done, const std::function<AnswerUse(JsonMessage)>& use);

}  // namespace kvq::ops::detail
