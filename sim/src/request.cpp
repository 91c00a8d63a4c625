/*
 * Gives requests their display names and reads JSON fields from them without the caller having to
 * check that a document was parsed.
 */
#include "sim/request.h"

namespace kvq::sim {

const char* TransportName(Transport t) { return t == Transport::kTcp ? "tcp" : "hid"; }

const char* FormName(RequestForm f) {
  switch (f) {
    case RequestForm::kChecked: return "checked frame";
    case RequestForm::kBulk: return "bulk frame";
    case RequestForm::kBare: return "bare tag";
    case RequestForm::kSignature: return "signature message";
  }
  // Reached only by a value outside the listed forms.
  return "?";
}

std::string Request::JsonString(std::string_view name) const {
  return json ? json->GetString(name) : std::string();
}

// Without a document the result is -1, which a caller cannot tell from a field that holds -1.
int Request::JsonInt(std::string_view name) const { return json ? json->GetInt(name) : -1; }

}  // namespace kvq::sim
