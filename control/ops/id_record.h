// The ID card's fields as the terminal sends them (in the answers of a card
// read and of a face check), and the record keys they become. Both families
// read, convert and compose the card here; not part of the operations'
// interface.
#pragma once
#include <string>
#include <string_view>

#include "devicelink/device_session.h"
#include "devicelink/json_message.h"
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

}  // namespace kvq::ops::detail
