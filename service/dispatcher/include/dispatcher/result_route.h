// Where result messages go. The library calls its callbacks without any
// context, so the dispatcher in charge installs its result target here; a
// callback reads the target once per message and sends to the client it
// names at that moment (a client that went away just loses the message).
#pragma once
#include <memory>

#include "dispatcher/json_out.h"
#include "dispatcher/result_target.h"

namespace kvq::service::dispatch {

class ResultRoute {
 public:
  static void Install(std::shared_ptr<ResultTarget> target);
  // Removes `target` if it is still the installed one.
  static void Uninstall(const ResultTarget* target);
  // False when there is no live client to take it.
  static bool Send(JsonOut&& message);
};

}  // namespace kvq::service::dispatch
