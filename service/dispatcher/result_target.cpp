#include "dispatcher/result_target.h"

namespace kvq::service::dispatch {

void ResultTarget::Set(const std::shared_ptr<ws::Connection>& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = connection;
}

std::shared_ptr<ws::Connection> ResultTarget::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return target_.lock();
}

}  // namespace kvq::service::dispatch
