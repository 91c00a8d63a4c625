// What the defaults that put something on the customer's screen share: the
// Base64 members of a request, texts for the log, and the refusal of a
// request the terminal cannot show.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "sim/request.h"
#include "sim/responder.h"

namespace kvq::sim {

// nullopt when the text is not Base64.
std::optional<std::string> DecodeBase64(std::string_view text);

// A person text as it arrived (GBK), quoted, for the log, which is read in UTF-8.
std::string Shown(std::string_view gbk);

// The size of the picture in a Base64 member; nullopt when it is none or empty.
std::optional<std::size_t> PictureSize(const Request& q, std::string_view member);

// A board the terminal cannot show: the last chunk answer reports it (HID);
// over TCP, where the PC reads nothing back, the terminal just logs it.
void Refuse(Responder& a, std::string_view what, std::string_view message);

// A request the PC waits for an answer to: refused through the chunk answer
// where one is due, otherwise with the error reply.
void RefuseAnswered(Responder& a, std::string_view what, std::string_view message);

}  // namespace kvq::sim
