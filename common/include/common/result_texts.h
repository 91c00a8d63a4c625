// What each result code means, in the two languages the system's users read:
// one table for the control's C interface, the bridge's JavaScript client and
// the protocol reference, so that a code never has two explanations.
#pragma once
#include <cstdint>
#include <span>

namespace kvq {

enum class CodeScope : std::uint8_t {
  kResult,      // a method's, event's, export's or command's result ("ret")
  kInvocation,  // the status of an invocation through the automation interface
};

struct CodeText {
  std::int32_t code;
  CodeScope scope;
  const char* zh;  // UTF-8
  const char* en;  // UTF-8
};

// Every code with a meaning, results first, each code once.
std::span<const CodeText> CodeTexts();
// nullptr for a code without a text.
const CodeText* FindCodeText(std::int32_t code);

}  // namespace kvq
