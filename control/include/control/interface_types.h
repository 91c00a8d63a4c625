// Types of the control's automation boundary: argument and result values,
// the method and event descriptions of the interface table, and the status
// codes of an invocation (distinct from the 0/negative result codes that the
// methods themselves return).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kvq {

// One value crossing the boundary: empty (a method without a result), a
// 32-bit integer (long) or a text. Texts at the boundary are UTF-8; inside the
// control they are GBK.
using Variant = std::variant<std::monostate, std::int32_t, std::string>;

enum class ValueType : std::uint8_t { kNone, kLong, kText };

// The family of functions a method belongs to.
enum class Family : std::uint8_t {
  kHost,            // the control itself: about box, terminal binding
  kInfoBoards,      // information boards, settings and device information
  kFileTransfer,    // file transfer, terminal update, templates
  kSignature,       // document signing and PDF confirmation
  kNameSigning,     // name signing, template signing, customer edition
  kInteractive,     // interactive content, keyboard, evaluator
  kIdCard,          // ID card reading and ID images
  kFace,            // face and image comparison
  kFingerprint,     // fingerprint reading and comparison
  kTerminalCamera,  // terminal camera frames and video
  kCameraPreview,   // local camera preview, snapshot, recording
  kFileUtil,        // files, encodings and digests
  kImageUtil,       // image conversions
  kHttpDocument,    // HTTP transfers and document conversion
  kReplay,          // signature replay
};
std::string_view FamilyName(Family family);

struct Param {
  ValueType type = ValueType::kLong;
  std::string name;
};

struct MethodInfo {
  int dispid = 0;
  std::string name;
  std::vector<Param> params;
  ValueType result = ValueType::kNone;
  std::string event;  // the event that reports the outcome, or empty
  Family family = Family::kHost;
};

// How an event reaches the host.
enum class EventDelivery : std::uint8_t {
  kPosted,         // a completion posts WM_USER + n; the handler fires it
  kSent,           // as kPosted, but sent (the camera preview, per frame)
  kFiredByMethod,  // the method fires it itself before it returns
  kNotFired,       // declared only
};

struct EventInfo {
  int dispid = 0;
  std::string name;
  std::vector<Param> args;
  int message_n = 0;  // WM_USER + message_n delivers it; 0 for none
  EventDelivery delivery = EventDelivery::kPosted;
  // The event's values are passed with result code 1 as well as 0 (the
  // customer-edition signing reports intermediate answers with 1).
  bool values_on_progress = false;
  bool has_error_code() const { return !args.empty() && args.front().name == "ErrorCode"; }
};

// Status of an invocation through the interface (HRESULT-like values).
namespace disp {
inline constexpr std::int32_t kOk = 0;
// Known to the interface, but no implementation is registered for it.
inline constexpr std::int32_t kMemberNotFound = static_cast<std::int32_t>(0x80020003u);
inline constexpr std::int32_t kTypeMismatch = static_cast<std::int32_t>(0x80020005u);
// No method with this name or dispatch ID.
inline constexpr std::int32_t kUnknownName = static_cast<std::int32_t>(0x80020006u);
// The implementation failed unexpectedly (an exception was caught).
inline constexpr std::int32_t kException = static_cast<std::int32_t>(0x80020009u);
inline constexpr std::int32_t kBadParamCount = static_cast<std::int32_t>(0x8002000Eu);
}  // namespace disp

// Result of an invocation: status, the method's result value (monostate for
// methods without one or on failure) and, for a type mismatch, the index of
// the offending argument.
struct InvokeResult {
  std::int32_t status = disp::kOk;
  Variant value;
  int arg_error = -1;
};

}  // namespace kvq
