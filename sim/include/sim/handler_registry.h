// Request handlers by tag, and the terminal's built-in defaults.
//
// Adding the terminal's default behaviour for an operation family: write
// sim/defaults/<family>_defaults.cpp, whose installer sets the family's
// handlers and registers itself with KVQ_SIM_DEFAULTS (defaults/defaults.h),
// and list the file in sim/CMakeLists.txt.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/request.h"
#include "sim/responder.h"
#include "sim/tag_profile.h"

namespace kvq::sim {

using Handler = std::function<void(const Request&, Responder&)>;

class HandlerRegistry {
 public:
  // Every tag with its profile from DefaultTagProfile() and no handler.
  HandlerRegistry();

  void SetHandler(std::uint8_t tag, Handler handler);
  // Null when the tag has none.
  const Handler* FindHandler(std::uint8_t tag) const;

  // Marks the tag's current handler as one that answers at once and waits
  // for nothing (no customer, no further message from the PC), so a link may
  // run it on its reading thread when nothing else is in progress. Setting
  // another handler for the tag takes the mark away.
  void MarkAnswersAtOnce(std::uint8_t tag) { at_once_[tag] = handlers_[tag] != nullptr; }
  bool AnswersAtOnce(std::uint8_t tag) const { return at_once_[tag]; }

  void SetProfile(std::uint8_t tag, TagProfile profile);
  const TagProfile& profile(std::uint8_t tag) const { return profiles_[tag]; }
  TagProfile& mutable_profile(std::uint8_t tag) { return profiles_[tag]; }

  // Messages of the signature-command channel, by command signature (the
  // handler sees the command byte as Request::tag).
  void SetSignatureHandler(const ReportSignature& command, Handler handler);
  const Handler* FindSignatureHandler(const ReportSignature& command) const;

 private:
  std::array<Handler, 256> handlers_;
  std::array<bool, 256> at_once_{};
  std::array<TagProfile, 256> profiles_;
  std::map<std::array<std::uint8_t, 10>, Handler> signature_handlers_;
};

// The terminal's built-in behaviour: the link check, cancel, and every
// operation family whose defaults registered themselves under sim/defaults/.
void InstallDefaultHandlers(HandlerRegistry& registry);
// The families registered, by name, and one family's defaults alone (false:
// no family of that name), so a test can see that each file kept its
// registration and that no two families install one tag.
std::vector<std::string> DefaultFamilies();
bool InstallDefaultFamily(std::string_view family, HandlerRegistry& registry);

// What the terminal does with a tag it has no handler for: answers 0xF9 with
// {"ErrorMsg":"unsupported"} (over TCP the error tag alone). A pending chunk
// answer goes out first.
void AnswerUnsupported(const Request& request, Responder& responder);

}  // namespace kvq::sim
