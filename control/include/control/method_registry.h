// Implementations of the interface's methods, registered by name. Each family
// registers its methods from its own source file, so the interface table stays
// one piece of data and no central file lists the implementations:
//
//   // control/methods/info_boards_methods.cpp
//   namespace {
//   int SetVolume(kvq::CKVQCtrl& ctrl, std::int32_t value) {
//     return kvq::ops::SetVolume(ctrl.session(), value);
//   }
//   KVQ_REGISTER_METHOD(KVQ_SetVolume, SetVolume);
//   }  // namespace
//
// The typed form checks the function's parameters and result against the
// table at registration: std::int32_t for long, std::string / const
// std::string& / std::string_view for text (GBK), and a result of void,
// std::int32_t or std::string. A method that nobody registered answers
// disp::kMemberNotFound when invoked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "control/interface_types.h"

namespace kvq {

class CKVQCtrl;

// The arguments of one call, already checked against the table (count and
// types), texts converted to GBK.
class MethodArgs {
 public:
  explicit MethodArgs(const std::vector<Variant>& values) : values_(values) {}
  std::size_t size() const { return values_.size(); }
  std::int32_t Long(std::size_t i) const { return std::get<std::int32_t>(values_.at(i)); }
  const std::string& Text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }

 private:
  const std::vector<Variant>& values_;
};

// Runs on the host's thread. Returns the method's result (GBK text, long, or
// monostate for methods without one).
using MethodHandler = std::function<Variant(CKVQCtrl& ctrl, const MethodArgs& args)>;

// Registers `handler` for the interface method `name` (exact name) with the
// parameter and result types it was written for. False, with a line in
// MethodRegistrationProblems(), when the name is not in the interface, the
// method already has an implementation, or the types do not match the table.
bool RegisterMethodChecked(std::string_view name, const std::vector<ValueType>& params,
                           ValueType result, MethodHandler handler);

// The implementation of `name`, or an empty function.
MethodHandler FindMethodHandler(std::string_view name);
bool IsMethodImplemented(std::string_view name);
std::vector<std::string> MethodRegistrationProblems();

// Test hook: replaces (or, with an empty handler, removes) an implementation
// and returns the previous one.
MethodHandler ReplaceMethodHandlerForTesting(std::string_view name, MethodHandler handler);

namespace method_detail {

template <typename T>
struct Arg;
template <>
struct Arg<std::int32_t> {
  static constexpr ValueType kType = ValueType::kLong;
  static std::int32_t Get(const MethodArgs& a, std::size_t i) { return a.Long(i); }
};
template <>
struct Arg<std::string> {
  static constexpr ValueType kType = ValueType::kText;
  static const std::string& Get(const MethodArgs& a, std::size_t i) { return a.Text(i); }
};
template <>
struct Arg<const std::string&> : Arg<std::string> {};
template <>
struct Arg<std::string_view> {
  static constexpr ValueType kType = ValueType::kText;
  static std::string_view Get(const MethodArgs& a, std::size_t i) { return a.Text(i); }
};

template <typename R>
struct Result;
template <>
struct Result<void> {
  static constexpr ValueType kType = ValueType::kNone;
};
template <>
struct Result<std::int32_t> {
  static constexpr ValueType kType = ValueType::kLong;
};
template <>
struct Result<std::string> {
  static constexpr ValueType kType = ValueType::kText;
};

template <typename R, typename Call>
Variant Wrap(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return Variant{};
  } else {
    return Variant{call()};
  }
}

}  // namespace method_detail

// Typed registration of a free function R(CKVQCtrl&, A...).
template <typename R, typename... A>
bool RegisterMethod(std::string_view name, R (*fn)(CKVQCtrl&, A...)) {
  return RegisterMethodChecked(
      name, {method_detail::Arg<A>::kType...}, method_detail::Result<R>::kType,
      [fn](CKVQCtrl& ctrl, const MethodArgs& args) -> Variant {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
          return method_detail::Wrap<R>(
              [&]() -> R { return fn(ctrl, method_detail::Arg<A>::Get(args, I)...); });
        }(std::index_sequence_for<A...>{});
      });
}

// Typed registration of a member function of the control.
template <typename R, typename... A>
bool RegisterMethod(std::string_view name, R (CKVQCtrl::*fn)(A...)) {
  return RegisterMethodChecked(
      name, {method_detail::Arg<A>::kType...}, method_detail::Result<R>::kType,
      [fn](CKVQCtrl& ctrl, const MethodArgs& args) -> Variant {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
          return method_detail::Wrap<R>(
              [&]() -> R { return (ctrl.*fn)(method_detail::Arg<A>::Get(args, I)...); });
        }(std::index_sequence_for<A...>{});
      });
}

// Captureless lambdas: converted to a function pointer.
template <typename F>
  requires std::is_class_v<F> && requires(F f) { +f; }
bool RegisterMethod(std::string_view name, F fn) {
  return RegisterMethod(name, +fn);
}

}  // namespace kvq

// Registers `fn` for the method spelled `name` when the library is loaded.
// Use at namespace scope in the implementing source file.
#define KVQ_REGISTER_METHOD(name, fn)                                 \
  [[maybe_unused]] static const bool kvq_method_registered_##name = \
      ::kvq::RegisterMethod(#name, fn)
