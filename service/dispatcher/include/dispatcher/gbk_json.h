// Reading JSON objects whose texts are GBK (commands from the clients, the
// library's ID-card texts). The second byte of a GBK character can look like
// a quote or a backslash to a JSON parser, so text beyond ASCII is parsed in
// UTF-8 and its member texts are handed out in GBK.
#pragma once
#include <string>
#include <string_view>

#include "devicelink/json_message.h"

namespace kvq::service::dispatch {

class GbkJson {
 public:
  // True when the text is JSON whose root is an object.
  bool Parse(std::string_view gbk_text);
  // "" when missing or not a string.
  std::string Text(std::string_view name) const;
  // -1 when missing or not a 32-bit integer.
  int Int(std::string_view name) const { return json_.GetInt(name); }
  bool Has(std::string_view name) const { return json_.Has(name); }

 private:
  JsonMessage json_;
  bool utf8_ = false;
};

}  // namespace kvq::service::dispatch
