// Where results of long-running commands go: the client that last completed
// its handshake, or the one that last started such a command, whichever
// happened later. Written by the dispatcher on client threads; read by
// completion callbacks on the library's threads.
#pragma once
#include <memory>
#include <mutex>

#include "websocket/connection.h"

namespace kvq::service::dispatch {

class ResultTarget {
 public:
  void Set(const std::shared_ptr<ws::Connection>& connection);
  // The current target, or nullptr when there is none or it is gone.
  std::shared_ptr<ws::Connection> Get() const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<ws::Connection> target_;
};

}  // namespace kvq::service::dispatch
