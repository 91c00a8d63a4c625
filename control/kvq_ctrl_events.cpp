// Asynchronous operations and events: completions queue their values and
// post a window message; the handler on the host's thread fires the event.
#include <utility>

#include "control/current_control.h"
#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "common/result_codes.h"
#include "platform/text.h"

namespace kvq {
namespace {

// The event's arguments for one completion. With a non-zero code the event
// carries the code and empty texts and zero numbers (an event without an
// ErrorCode argument always carries its values).
// The texts are moved out of `values`, which is spent afterwards.
std::vector<Variant> EventArgs(const EventInfo& event, int code, ResultTexts& values) {
  const bool with_code = event.has_error_code();
  const bool carry = !with_code || code == 0 || (event.values_on_progress && code == 1);
  std::vector<Variant> args;
  args.reserve(event.args.size());
  std::size_t text_i = 0;
  std::size_t number_i = 0;
  for (std::size_t i = 0; i < event.args.size(); ++i) {
    if (i == 0 && with_code) {
      args.emplace_back(std::int32_t{code});
    } else if (event.args[i].type == ValueType::kText) {
      std::string text;
      if (carry && text_i < values.texts.size()) text = plat::GbkToUtf8Moved(std::move(values.texts[text_i]));
      ++text_i;
      args.emplace_back(std::move(text));
    } else {
      std::int32_t number = 0;
      if (carry && number_i < values.numbers.size()) number = values.numbers[number_i];
      ++number_i;
      args.emplace_back(number);
    }
  }
  return args;
}

// The event message being fired on this thread (nested firings restore it).
thread_local int t_firing_message = 0;

}  // namespace

int CKVQCtrl::FiringEventMessage() { return t_firing_message; }

std::uint64_t CKVQCtrl::QueuePending(Pending pending) {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  const std::uint64_t key = next_pending_++;
  pending_.emplace(key, std::move(pending));
  return key;
}

void CKVQCtrl::DropPending(std::uint64_t key) {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  pending_.erase(key);
}

std::intptr_t CKVQCtrl::OnMessage(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  const EventInfo* event =
      msg > plat::kWmUser ? FindEventByMessage(static_cast<int>(msg - plat::kWmUser)) : nullptr;
  if (event == nullptr) {
    WindowHook hook = window_hook_;
    return hook && hook(msg, wparam, lparam) ? 1 : 0;
  }

  Pending pending;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    auto it = pending_.find(static_cast<std::uint64_t>(lparam));
    if (it == pending_.end() || it->second.message_n != event->message_n) return 0;
    pending = std::move(it->second);
    // The stored values are cleared once the event is on its way.
    pending_.erase(it);
  }
  std::vector<Variant> args = EventArgs(*event, pending.code, pending.values);
  // The sink may destroy this control; nothing below touches it.
  EventSink sink = sink_;
  const int outer = t_firing_message;
  t_firing_message = event->message_n;
  if (sink) sink(event->dispid, args);
  t_firing_message = outer;
  return 1;
}

bool CKVQCtrl::FireEvent(int dispid, const std::vector<Variant>& gbk_args) {
  const EventInfo* event = FindEvent(dispid);
  if (event == nullptr || gbk_args.size() != event->args.size()) return false;
  std::vector<Variant> args;
  args.reserve(gbk_args.size());
  for (std::size_t i = 0; i < gbk_args.size(); ++i) {
    if (event->args[i].type == ValueType::kText) {
      const std::string* text = std::get_if<std::string>(&gbk_args[i]);
      if (text == nullptr) return false;
      args.emplace_back(plat::GbkToUtf8(*text));
    } else {
      if (!std::holds_alternative<std::int32_t>(gbk_args[i])) return false;
      args.push_back(gbk_args[i]);
    }
  }
  EventSink sink = sink_;
  if (sink) sink(dispid, args);
  return true;
}

Completion CKVQCtrl::MakeCompletion(int message_n) const {
  const std::uint64_t origin = id_;
  return [origin, message_n](int code, ResultTexts values) {
    ControlDelivery::Deliver(origin, message_n, code, std::move(values));
  };
}

int CKVQCtrl::InvokedMethodMessage() const {
  if (invoking_ == nullptr || invoking_->event.empty()) return 0;
  const EventInfo* event = FindEvent(invoking_->event);
  if (event == nullptr) return 0;
  if (event->delivery != EventDelivery::kPosted && event->delivery != EventDelivery::kSent) return 0;
  return event->message_n;
}

Completion CKVQCtrl::MakeCompletion() const { return MakeCompletion(InvokedMethodMessage()); }

int CKVQCtrl::StartAsync(AsyncOp op) { return StartAsync(InvokedMethodMessage(), std::move(op)); }

int CKVQCtrl::StartAsync(int message_n, AsyncOp op) {
  if (FindEventByMessage(message_n) == nullptr) return kErrInvalidArg;
  return RunAsyncOp(*session(), std::move(op), MakeCompletion(message_n));
}

}  // namespace kvq
