// Turning arguments a person typed (kvqctl's command line and sessions, the
// fields of kvq-testcon) into the values a method of the control takes, by the
// interface table: a long is a decimal integer, a text is taken as given
// (UTF-8). An argument "@PATH" stands for the contents of
// the file PATH; "@@..." stands for the literal text "@...".
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/interface_types.h"

namespace kvq::host {

// The argument after the "@" rules, or nullopt with *error set when the file
// cannot be read.
std::optional<std::string> ExpandArgument(std::string_view raw, std::string* error);

// A 32-bit decimal integer (optional sign, digits, nothing else).
std::optional<std::int32_t> ParseLong(std::string_view text);

// One raw text per parameter of `method`. Fills *values, or returns false with
// a message for the person in *error (wrong count, not an integer, unreadable
// "@" file).
bool ConvertArguments(const kvq::MethodInfo& method, const std::vector<std::string>& raw,
                      std::vector<kvq::Variant>* values, std::string* error);

// "long", "text", "none", as the interface spells the types.
std::string_view TypeName(kvq::ValueType type);

// "KVQ_SetVolume(long Value) -> long"
std::string Signature(const kvq::MethodInfo& method);
std::string Signature(const kvq::EventInfo& event);

}  // namespace kvq::host
