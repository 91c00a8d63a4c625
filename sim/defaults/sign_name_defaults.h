// The customer edition travels with tag 16, which the signing defaults own;
// its request alone carries both "PMmode" and "SignSetting".
#pragma once
#include <string_view>

#include "devicelink/json_message.h"
#include "sim/request.h"
#include "sim/responder.h"

namespace kvq::sim {

bool IsEditionRequest(const JsonMessage& json);
void AnswerEditionSign(const Request& q, Responder& a, std::string_view document,
                       const JsonMessage& json);

}  // namespace kvq::sim
