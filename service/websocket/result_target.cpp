/*
 * Keeps the latest connection as a weak reference under a mutex, so being the target does not keep
 * it alive.
 */
#include "websocket/result_target.h"

namespace kvq::ws {

void ResultTarget::Set(const std::shared_ptr<Connection>& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = connection;
}

std::shared_ptr<Connection> ResultTarget::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return target_.lock();
}

bool ResultTarget::SendText(std::string_view gbk_text) const {
  // Get has released the mutex by now, so a slow send does not block Set.
  std::shared_ptr<Connection> target = Get();
  return target != nullptr && target->SendText(gbk_text);
}

}  // namespace kvq::ws
