// Where results of long-running commands go: the client accepted last, or the
// one that last started such a command, whichever happened later. Written by
// the accept loop and by the command handler; read by completion callbacks
// on other threads.
#pragma once
#include <memory>
#include <mutex>
#include <string_view>

#include "websocket/connection.h"

namespace kvq::ws {

class ResultTarget {
 public:
  void Set(const std::shared_ptr<Connection>& connection);
  // The current target, or nullptr when there is none or it is gone.
  std::shared_ptr<Connection> Get() const;
  // Sends `gbk_text` as one text frame to the current target. False when
  // there is no live target; the result is then lost, as a caller expects.
  bool SendText(std::string_view gbk_text) const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<Connection> target_;
};

}  // namespace kvq::ws
