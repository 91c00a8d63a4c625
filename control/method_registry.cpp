/*
 * Keeps the map from method names to the handlers that implement them. Each registration is
 * checked against the interface table before it is stored; a rejected one is printed to stderr and
 * added to a list that can be read back later. Lookups return a copy of the handler, or an empty
 * one for an unknown name. One mutex guards both the map and the list.
 */
#include "control/method_registry.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "control/interface_table.h"

namespace kvq {
namespace {

struct Registry {
  std::mutex mutex;
  // The transparent comparator lets find() take a string_view without building a std::string.
  std::map<std::string, MethodHandler, std::less<>> handlers;
  std::vector<std::string> problems;
};

// Registrations run while shared objects load, before main: construct on
// first use, and never destroy (handlers may be looked up during exit).
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::string_view TypeName(ValueType type) {
  switch (type) {
    case ValueType::kNone: return "none";
    case ValueType::kLong: return "long";
    case ValueType::kText: return "text";
  }
  return "?";
}

std::string Signature(const std::vector<ValueType>& params, ValueType result) {
  std::string s = std::string(TypeName(result)) + "(";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i != 0) s += ", ";
    s += TypeName(params[i]);
  }
  return s + ")";
}

// The caller must hold r.mutex. The result is false on every path, so a failed check can report
// and return in one statement.
bool Problem(Registry& r, std::string text) {
  std::fprintf(stderr, "KVQ method registration: %s\n", text.c_str());
  r.problems.push_back(std::move(text));
  return false;
}

}  // namespace

bool RegisterMethodChecked(std::string_view name, const std::vector<ValueType>& params,
                           ValueType result, MethodHandler handler) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const MethodInfo* method = FindMethod(name);
  if (method == nullptr) return Problem(r, std::string(name) + ": not a method of the interface");
  if (!handler) return Problem(r, std::string(name) + ": empty implementation");
  std::vector<ValueType> expected;
  // With the parameter types in one vector, a single comparison catches a wrong count, order or
  // type.
  for (const Param& p : method->params) expected.push_back(p.type);
  if (expected != params || method->result != result) {
    return Problem(r, std::string(name) + ": implementation is " + Signature(params, result) +
                          ", the interface has " + Signature(expected, method->result));
  }
  // emplace() leaves an existing entry alone, so the first registration stays in force and the
  // second is only reported.
  if (!r.handlers.emplace(std::string(name), std::move(handler)).second) {
    return Problem(r, std::string(name) + ": registered twice");
  }
  return true;
}

MethodHandler FindMethodHandler(std::string_view name) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.handlers.find(name);
  // The copy is made under the lock but called after it is released, so a running handler may
  // itself look up methods.
  return it == r.handlers.end() ? MethodHandler() : it->second;
}

bool IsMethodImplemented(std::string_view name) { return static_cast<bool>(FindMethodHandler(name)); }

std::vector<std::string> MethodRegistrationProblems() {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.problems;
}

MethodHandler ReplaceMethodHandlerForTesting(std::string_view name, MethodHandler handler) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  MethodHandler previous;
  auto it = r.handlers.find(name);
  if (it != r.handlers.end()) {
    previous = std::move(it->second);
    r.handlers.erase(it);
  }
  // An empty handler leaves the name unimplemented. Passing the returned handler back in restores
  // the earlier state.
  if (handler) r.handlers.emplace(std::string(name), std::move(handler));
  return previous;
}

}  // namespace kvq
