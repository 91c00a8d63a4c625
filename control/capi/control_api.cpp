// The controls of the C interface: each a ControlHost (the control on a host
// thread of its own), reached through a handle that is a number, never a
// pointer, so a handle that was destroyed (or never was) is answered with
// KVQ_E_INVALID_CONTROL instead of touching freed memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "control_host/control_host.h"
#include "host_args/call_args.h"
#include "kvq/kvq.h"

namespace {

struct Control {
  std::unique_ptr<kvq::host::ControlHost> host;
  // Held on the host thread while the callback runs (events may nest inside a
  // callback that waits for something), and by a thread that replaces the
  // callback, which therefore waits for the running one.
  std::recursive_mutex callback_mutex;
  kvq_event_callback callback = nullptr;  // under callback_mutex
  void* user = nullptr;                   // under callback_mutex
};

struct Registry {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<Control>> controls;
  std::uintptr_t next = 1;
};

// Never destroyed: a host may call in while the process exits.
Registry& Controls() {
  static Registry* const registry = new Registry;
  return *registry;
}

std::uintptr_t Key(const kvq_control* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

std::shared_ptr<Control> Find(const kvq_control* handle) {
  if (handle == nullptr) return nullptr;
  Registry& registry = Controls();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.controls.find(Key(handle));
  if (it == registry.controls.end()) return nullptr;
  return it->second;
}

void FireOnHost(Control& control, int dispid, const std::vector<kvq::Variant>& args) {
  std::lock_guard<std::recursive_mutex> lock(control.callback_mutex);
  if (control.callback == nullptr) return;
  const kvq::EventInfo* event = kvq::FindEvent(dispid);
  std::vector<kvq_value> values(args.size(), kvq_value{KVQ_TYPE_NONE, 0, nullptr});
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (const std::int32_t* number = std::get_if<std::int32_t>(&args[i])) {
      values[i].type = KVQ_TYPE_LONG;
      values[i].number = *number;
    } else if (const std::string* text = std::get_if<std::string>(&args[i])) {
      values[i].type = KVQ_TYPE_TEXT;
      values[i].text = text->c_str();
    }
  }
  control.callback(control.user, dispid, event != nullptr ? event->name.c_str() : "", values.data(),
                   values.size());
}

// An event that cannot be handed over (no memory for its values) is lost
// rather than ending the host thread.
void Fire(Control& control, int dispid, const std::vector<kvq::Variant>& args) {
  try {
    FireOnHost(control, dispid, args);
  } catch (...) {
  }
}

// The argument as the parameter's type: a decimal text for a long, the
// decimal digits of a number for a text. nullopt when it cannot be.
std::optional<kvq::Variant> Argument(const kvq_value& value, kvq::ValueType type) {
  if (value.type == KVQ_TYPE_LONG) {
    if (type == kvq::ValueType::kLong) return kvq::Variant(value.number);
    return kvq::Variant(std::to_string(value.number));
  }
  if (value.type == KVQ_TYPE_TEXT && value.text != nullptr) {
    if (type == kvq::ValueType::kText) return kvq::Variant(std::string(value.text));
    if (std::optional<std::int32_t> number = kvq::host::ParseLong(value.text)) return kvq::Variant(*number);
  }
  return std::nullopt;
}

void SetNone(kvq_value* value) {
  if (value != nullptr) *value = kvq_value{KVQ_TYPE_NONE, 0, nullptr};
}

// A copy the caller owns and frees with kvq_value_clear.
const char* OwnedText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

std::int32_t InvokeChecked(kvq_control* handle, const kvq::MethodInfo* method, const kvq_value* args,
                           std::size_t argc, kvq_value* result, std::int32_t* arg_error) {
  std::shared_ptr<Control> control = Find(handle);
  if (!control) return KVQ_E_INVALID_CONTROL;
  if (method == nullptr) return KVQ_E_UNKNOWN_NAME;
  if (argc != method->params.size() || (argc != 0 && args == nullptr)) return KVQ_E_BAD_PARAM_COUNT;

  std::vector<kvq::Variant> values;
  values.reserve(argc);
  for (std::size_t i = 0; i < argc; ++i) {
    std::optional<kvq::Variant> value = Argument(args[i], method->params[i].type);
    if (!value) {
      if (arg_error != nullptr) *arg_error = static_cast<std::int32_t>(i);
      return KVQ_E_TYPE_MISMATCH;
    }
    values.push_back(std::move(*value));
  }

  kvq::InvokeResult outcome;
  const auto run = [&](kvq::CKVQCtrl& ctrl) { outcome = ctrl.Invoke(method->dispid, values); };
  // From inside the callback at once, as a handler's call runs; from other
  // threads one after the other. Refused once the host stops.
  if (!control->host->Call(run)) return KVQ_E_INVALID_CONTROL;

  if (outcome.status == KVQ_E_TYPE_MISMATCH && arg_error != nullptr) *arg_error = outcome.arg_error;
  if (outcome.status != KVQ_OK || result == nullptr) return outcome.status;
  if (const std::int32_t* number = std::get_if<std::int32_t>(&outcome.value)) {
    result->type = KVQ_TYPE_LONG;
    result->number = *number;
  } else if (const std::string* text = std::get_if<std::string>(&outcome.value)) {
    const char* copy = OwnedText(*text);
    if (copy == nullptr) return KVQ_E_EXCEPTION;
    result->type = KVQ_TYPE_TEXT;
    result->text = copy;
  }
  return KVQ_OK;
}

// Nothing thrown inside (no memory, no thread) crosses into a C caller.
std::int32_t Invoke(kvq_control* handle, const kvq::MethodInfo* method, const kvq_value* args,
                    std::size_t argc, kvq_value* result, std::int32_t* arg_error) {
  SetNone(result);
  if (arg_error != nullptr) *arg_error = -1;
  try {
    return InvokeChecked(handle, method, args, argc, result, arg_error);
  } catch (...) {
    return KVQ_E_EXCEPTION;
  }
}

}  // namespace

extern "C" {

void kvq_value_clear(kvq_value* value) {
  if (value == nullptr) return;
  if (value->type == KVQ_TYPE_TEXT) std::free(const_cast<char*>(value->text));
  SetNone(value);
}

kvq_control* kvq_create(void) try {
  auto control = std::make_shared<Control>();
  Control* events = control.get();
  // The control outlives its host thread, the only place events fire.
  control->host = std::make_unique<kvq::host::ControlHost>(
      [events](int dispid, const std::vector<kvq::Variant>& args) { Fire(*events, dispid, args); },
      false, nullptr);
  if (!control->host->ready()) return nullptr;
  Registry& registry = Controls();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const std::uintptr_t key = registry.next++;
  registry.controls.emplace(key, std::move(control));
  return reinterpret_cast<kvq_control*>(key);
} catch (...) {
  return nullptr;
}

void kvq_destroy(kvq_control* handle) try {
  std::shared_ptr<Control> control;
  {
    Registry& registry = Controls();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.controls.find(Key(handle));
    if (it == registry.controls.end()) return;
    // The host thread cannot wait for its own end: refused, the control stays.
    if (it->second->host->OnHostThread()) return;
    // From here on the handle finds nothing.
    control = std::move(it->second);
    registry.controls.erase(it);
  }
  // A call running now finishes first; callers that found the control before
  // and wait for their turn are answered KVQ_E_INVALID_CONTROL. The last of
  // them to let go frees it.
  control->host->Stop();
} catch (...) {
}

int32_t kvq_invoke(kvq_control* control, const char* method, const kvq_value* args, size_t argc,
                   kvq_value* result) {
  const kvq::MethodInfo* found = method != nullptr ? kvq::FindMethod(std::string_view(method)) : nullptr;
  return Invoke(control, found, args, argc, result, nullptr);
}

int32_t kvq_invoke_id(kvq_control* control, int32_t dispid, const kvq_value* args, size_t argc,
                      kvq_value* result) {
  return Invoke(control, kvq::FindMethod(dispid), args, argc, result, nullptr);
}

int32_t kvq_invoke_ex(kvq_control* control, int32_t dispid, const kvq_value* args, size_t argc,
                      kvq_value* result, int32_t* arg_error) {
  return Invoke(control, kvq::FindMethod(dispid), args, argc, result, arg_error);
}

int32_t kvq_set_event_callback(kvq_control* handle, kvq_event_callback callback, void* user) try {
  std::shared_ptr<Control> control = Find(handle);
  if (!control) return KVQ_E_INVALID_CONTROL;
  std::lock_guard<std::recursive_mutex> lock(control->callback_mutex);
  control->callback = callback;
  control->user = user;
  return KVQ_OK;
} catch (...) {
  return KVQ_E_EXCEPTION;
}

}  // extern "C"
