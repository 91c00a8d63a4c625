/*
 * Routes the outcome of an operation from whichever thread finishes it to the current control's
 * window. Registration and removal keep a map of live controls and one current control under a
 * single mutex. Delivery checks both under that mutex, parks the values in the target and sends
 * only their key with the message.
 */
#include "control/current_control.h"

#include <map>
#include <mutex>
#include <utility>

#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "platform/ui.h"

namespace kvq {
namespace {

struct CurrentState {
  std::mutex mutex;
  CKVQCtrl* current = nullptr;
  std::uint64_t current_id = 0;
  std::map<std::uint64_t, CKVQCtrl*> alive;
};

CurrentState& State() {
  static CurrentState* state = new CurrentState;  // outlives every static control
  return *state;
}

std::uintptr_t CodeParam(int code) {
  // Widens through the signed type, so -1 becomes all one bits and casts back to -1.
  return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(code));
}

}  // namespace

void ControlDelivery::Register(CKVQCtrl* control, std::uint64_t id) {
  CurrentState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.alive[id] = control;
  s.current = control;
  s.current_id = id;
}

void ControlDelivery::Unregister(CKVQCtrl* control, std::uint64_t id) {
  CurrentState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.alive.erase(id);
  // No older live control takes over: deliveries are dropped until the next Register.
  if (s.current == control) {
    s.current = nullptr;
    s.current_id = 0;
  }
}

std::uint64_t ControlDelivery::CurrentId() {
  CurrentState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.current_id;
}

void ControlDelivery::Deliver(std::uint64_t origin, int message_n, int code, ResultTexts values) {
  const EventInfo* event = FindEventByMessage(message_n);
  if (event == nullptr) return;
  const std::uint32_t msg = plat::kWmUser + static_cast<std::uint32_t>(message_n);

  CurrentState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  // The origin need only be alive; the target may be a newer control.
  if (s.current == nullptr || s.alive.count(origin) == 0) return;
  CKVQCtrl* target = s.current;
  const std::uint64_t target_id = s.current_id;
  const std::uint64_t key =
      target->QueuePending(CKVQCtrl::Pending{message_n, code, std::move(values)});
  // Copied under the lock, because target may be destroyed once it is released.
  const plat::WindowHandle window = target->window_;
  const std::intptr_t lparam = static_cast<std::intptr_t>(key);

  if (event->delivery != EventDelivery::kSent) {
    if (!plat::PostMessage(window, msg, CodeParam(code), lparam)) target->DropPending(key);
    return;
  }
  // A sent message waits for the host's thread, which may itself be waiting
  // for this lock (destroying the control): never send while holding it.
  lock.unlock();
  std::intptr_t handled = plat::SendMessage(window, msg, CodeParam(code), lparam);
  if (handled != 0) return;
  lock.lock();
  // Looks up by id, since the control may have died during the send and its address been reused.
  auto it = s.alive.find(target_id);
  if (it != s.alive.end()) it->second->DropPending(key);
}

}  // namespace kvq
