// Where result messages go. The library calls its callbacks without any
// context, so the dispatcher in charge installs its result target here; a
// callback hands each message over with the command type it answers, and
// the target sends it to the client that started that command.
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
  // A message of the operation started by command `type`. False when it was
  // not sent (yet): nobody to take it, or its client away for a moment.
  static bool Send(int type, ResultKind kind, JsonOut&& message);
};

}  // namespace kvq::service::dispatch
