/*
 * Leads callbacks, which know only their type, to the one installed ResultTarget. Send copies the
 * shared pointer under the mutex and delivers outside it, so the target outlives the delivery and
 * a slow client does not block Install.
 */
#include "dispatcher/result_route.h"

#include <mutex>

namespace kvq::service::dispatch {
namespace {

std::mutex g_mutex;
std::shared_ptr<ResultTarget>& Installed() {
  // Never deleted, so a callback arriving during exit still finds it.
  static auto* target = new std::shared_ptr<ResultTarget>();
  return *target;
}

std::shared_ptr<ResultTarget> Current() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Installed();
}

}  // namespace

void ResultRoute::Install(std::shared_ptr<ResultTarget> target) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Installed() = std::move(target);
}

void ResultRoute::Uninstall(const ResultTarget* target) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A target replaced meanwhile leaves its successor installed.
  if (Installed().get() == target) Installed().reset();
}

bool ResultRoute::Send(int type, ResultKind kind, JsonOut&& message) {
  const std::shared_ptr<ResultTarget> target = Current();
  return target && target->Deliver(type, kind, std::move(message));
}

}  // namespace kvq::service::dispatch
