// The automation entry: arguments are checked against the interface table,
// texts converted between UTF-8 (boundary) and GBK (inside; a text GBK
// cannot hold exactly is a type mismatch), and the registered implementation
// runs on the caller's (host) thread.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "platform/text.h"

namespace kvq {

InvokeResult CKVQCtrl::Invoke(int dispid, const std::vector<Variant>& args) {
  const MethodInfo* method = FindMethod(dispid);
  if (method == nullptr) return InvokeResult{disp::kUnknownName, {}, -1};
  return InvokeMethod(*method, args);
}

InvokeResult CKVQCtrl::Invoke(std::string_view name, const std::vector<Variant>& args) {
  const MethodInfo* method = FindMethod(name);
  if (method == nullptr) return InvokeResult{disp::kUnknownName, {}, -1};
  return InvokeMethod(*method, args);
}

InvokeResult CKVQCtrl::InvokeMethod(const MethodInfo& method, const std::vector<Variant>& args) {
  InvokeResult result;
  if (args.size() != method.params.size()) {
    result.status = disp::kBadParamCount;
    return result;
  }
  std::vector<Variant> inside;
  inside.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (method.params[i].type == ValueType::kText) {
      const std::string* text = std::get_if<std::string>(&args[i]);
      if (text == nullptr) {
        result.status = disp::kTypeMismatch;
        result.arg_error = static_cast<int>(i);
        return result;
      }
      // A text GBK cannot hold exactly (or with a NUL) cannot be the
      // parameter's value: mapped to a near one it could name another file.
      std::optional<std::string> gbk = plat::Utf8ToGbkExact(*text);
      if (!gbk) {
        result.status = disp::kTypeMismatch;
        result.arg_error = static_cast<int>(i);
        return result;
      }
      inside.emplace_back(std::move(*gbk));
    } else {
      if (!std::holds_alternative<std::int32_t>(args[i])) {
        result.status = disp::kTypeMismatch;
        result.arg_error = static_cast<int>(i);
        return result;
      }
      inside.push_back(args[i]);
    }
  }

  MethodHandler handler = FindMethodHandler(method.name);
  if (!handler) {
    result.status = disp::kMemberNotFound;
    return result;
  }

  Variant value;
  // The method's completion is found by its name (MakeCompletion()).
  const MethodInfo* outer = invoking_;
  invoking_ = &method;
  struct Restore {
    const MethodInfo*& slot;
    const MethodInfo* previous;
    ~Restore() { slot = previous; }
  } restore{invoking_, outer};
  try {
    value = handler(*this, MethodArgs(inside));
  } catch (const std::exception&) {
    result.status = disp::kException;
    return result;
  } catch (...) {
    result.status = disp::kException;
    return result;
  }

  switch (method.result) {
    case ValueType::kNone:
      result.value = std::monostate{};
      break;
    case ValueType::kLong:
      if (!std::holds_alternative<std::int32_t>(value)) {
        result.status = disp::kException;
        return result;
      }
      result.value = value;
      break;
    case ValueType::kText:
      if (std::string* text = std::get_if<std::string>(&value)) {
        // A long result (a file's Base64) is handed on, not copied.
        result.value = plat::GbkToUtf8Moved(std::move(*text));
      } else {
        result.status = disp::kException;
        return result;
      }
      break;
  }
  return result;
}

}  // namespace kvq
