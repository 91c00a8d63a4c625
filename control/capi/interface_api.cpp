// The interface listing of the C interface, read from the interface table (a
// method added there is listed here with nothing else to write), the texts of
// the codes and the library's version.
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result_texts.h"
#include "control/interface_table.h"
#include "kvq/kvq.h"

namespace {

// Converting -1 to the unsigned type gives its largest value, which no table index reaches; 0
// would be mistaken for the first entry.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

int32_t TypeOf(kvq::ValueType type) {
  switch (type) {
    case kvq::ValueType::kLong: return KVQ_TYPE_LONG;
    case kvq::ValueType::kText: return KVQ_TYPE_TEXT;
    case kvq::ValueType::kNone: return KVQ_TYPE_NONE;
  }
  // Reached only by a value outside the cases above. Without a default label, the compiler can
  // warn when a new enumerator has no case.
  return KVQ_TYPE_NONE;
}

// The index is unsigned, so a caller's -1 arrives as a huge value and fails the same upper bound
// test. The result points into the table itself, not to a copy.
const kvq::MethodInfo* MethodAt(std::size_t i) {
  const std::span<const kvq::MethodInfo> methods = kvq::Methods();
  return i < methods.size() ? &methods[i] : nullptr;
}

const kvq::EventInfo* EventAt(std::size_t i) {
  const std::span<const kvq::EventInfo> events = kvq::Events();
  return i < events.size() ? &events[i] : nullptr;
}

// Null passes through, so lookups can be chained: a bad method or event index gives a null entry,
// then a null list, then a null parameter, and callers test only the last one.
const kvq::Param* ParamAt(const std::vector<kvq::Param>* params, std::size_t i) {
  return params != nullptr && i < params->size() ? &(*params)[i] : nullptr;
}

const std::vector<kvq::Param>* ParamsOf(const kvq::MethodInfo* method) {
  return method != nullptr ? &method->params : nullptr;
}

const std::vector<kvq::Param>* ArgsOf(const kvq::EventInfo* event) {
  return event != nullptr ? &event->args : nullptr;
}

// The index is the distance from the start of the table: a pointer to the third entry gives 2.
// `found` must therefore be null or point into the same array as `all`; subtracting pointers into
// different arrays is undefined.
template <typename T>
std::size_t IndexOf(std::span<const T> all, const T* found) {
  return found != nullptr ? static_cast<std::size_t>(found - all.data()) : kNotFound;
}

// Language tags such as "en-US" or "en_GB" count as English.
bool English(const char* language) {
  if (language == nullptr) return false;
  const std::string_view tag(language);
  // The separator belongs to the prefix, so "eng" does not match. The comparison is
  // case-sensitive: "EN" gets the Chinese texts.
  return tag == "en" || tag.starts_with("en-") || tag.starts_with("en_");
}

}  // namespace

extern "C" {

size_t kvq_method_count(void) { return kvq::Methods().size(); }

int32_t kvq_method_dispid(size_t method) {
  const kvq::MethodInfo* m = MethodAt(method);
  return m != nullptr ? m->dispid : 0;
}

const char* kvq_method_name(size_t method) {
  const kvq::MethodInfo* m = MethodAt(method);
  return m != nullptr ? m->name.c_str() : nullptr;
}

int32_t kvq_method_result_type(size_t method) {
  const kvq::MethodInfo* m = MethodAt(method);
  return m != nullptr ? TypeOf(m->result) : KVQ_TYPE_NONE;
}

const char* kvq_method_event(size_t method) {
  const kvq::MethodInfo* m = MethodAt(method);
  // An empty string here means a valid method without an event; NULL is left for a bad index.
  return m != nullptr ? m->event.c_str() : nullptr;
}

size_t kvq_method_param_count(size_t method) {
  const std::vector<kvq::Param>* params = ParamsOf(MethodAt(method));
  // With 0 for a bad index, a caller's loop over the parameters simply does not run.
  return params != nullptr ? params->size() : 0;
}

const char* kvq_method_param_name(size_t method, size_t param) {
  const kvq::Param* p = ParamAt(ParamsOf(MethodAt(method)), param);
  return p != nullptr ? p->name.c_str() : nullptr;
}

int32_t kvq_method_param_type(size_t method, size_t param) {
  const kvq::Param* p = ParamAt(ParamsOf(MethodAt(method)), param);
  return p != nullptr ? TypeOf(p->type) : KVQ_TYPE_NONE;
}

size_t kvq_method_find(const char* name) {
  // Must come before the lookup: building a string_view from a null pointer is undefined.
  if (name == nullptr) return kNotFound;
  return IndexOf(kvq::Methods(), kvq::FindMethod(std::string_view(name)));
}

size_t kvq_method_find_id(int32_t dispid) { return IndexOf(kvq::Methods(), kvq::FindMethod(dispid)); }

size_t kvq_event_count(void) { return kvq::Events().size(); }

int32_t kvq_event_dispid(size_t event) {
  const kvq::EventInfo* e = EventAt(event);
  return e != nullptr ? e->dispid : 0;
}

const char* kvq_event_name(size_t event) {
  const kvq::EventInfo* e = EventAt(event);
  return e != nullptr ? e->name.c_str() : nullptr;
}

size_t kvq_event_arg_count(size_t event) {
  const std::vector<kvq::Param>* args = ArgsOf(EventAt(event));
  return args != nullptr ? args->size() : 0;
}

const char* kvq_event_arg_name(size_t event, size_t arg) {
  const kvq::Param* p = ParamAt(ArgsOf(EventAt(event)), arg);
  return p != nullptr ? p->name.c_str() : nullptr;
}

int32_t kvq_event_arg_type(size_t event, size_t arg) {
  // Both indexes are checked in this one chain, the event's in EventAt and the argument's in
  // ParamAt.
  const kvq::Param* p = ParamAt(ArgsOf(EventAt(event)), arg);
  return p != nullptr ? TypeOf(p->type) : KVQ_TYPE_NONE;
}

size_t kvq_event_find(const char* name) {
  if (name == nullptr) return kNotFound;
  return IndexOf(kvq::Events(), kvq::FindEvent(std::string_view(name)));
}

size_t kvq_event_find_id(int32_t dispid) { return IndexOf(kvq::Events(), kvq::FindEvent(dispid)); }

const char* kvq_error_text(int32_t code, const char* language) {
  const bool english = English(language);
  if (const kvq::CodeText* text = kvq::FindCodeText(code)) return english ? text->en : text->zh;
  // In C++20 a u8 literal consists of char8_t, which does not convert to const char* by itself;
  // the cast hands on the same UTF-8 bytes.
  return english ? "unknown code" : reinterpret_cast<const char*>(u8"未知的代码");
}

const char* kvq_version(void) { return KVQ_VERSION_TEXT; }

}  // extern "C"
