/*
 * Stores handlers, profiles and at-once marks in tables indexed by the tag byte, and signature
 * handlers in a map keyed by the signature's bytes. Nothing here locks, and the find methods
 * return pointers into this storage, so callers must keep changes away while they use one.
 */
#include "sim/handler_registry.h"

#include <algorithm>

namespace kvq::sim {
namespace {

std::array<std::uint8_t, 10> Key(const ReportSignature& s) {
  std::array<std::uint8_t, 10> k{};
  // The head fills the key from byte 0 and the tail from byte 5, so equal signatures share one
  // entry.
  std::copy(s.head.begin(), s.head.end(), k.begin());
  std::copy(s.tail.begin(), s.tail.end(), k.begin() + 5);
  return k;
}

}  // namespace

HandlerRegistry::HandlerRegistry() {
  for (int t = 0; t < 256; ++t) profiles_[t] = DefaultTagProfile(static_cast<std::uint8_t>(t));
}

void HandlerRegistry::SetHandler(std::uint8_t tag, Handler handler) {
  handlers_[tag] = std::move(handler);
  // The mark belonged to the previous handler; a caller that wants it must set it again after this
  // call.
  at_once_[tag] = false;
}

const Handler* HandlerRegistry::FindHandler(std::uint8_t tag) const {
  // An empty handler counts as none, so setting one removes the tag's handler.
  return handlers_[tag] ? &handlers_[tag] : nullptr;
}

void HandlerRegistry::SetProfile(std::uint8_t tag, TagProfile profile) {
  profiles_[tag] = std::move(profile);
}

void HandlerRegistry::SetSignatureHandler(const ReportSignature& command, Handler handler) {
  if (handler) {
    // Only callable handlers are stored, so a found entry can be called without another check.
    signature_handlers_[Key(command)] = std::move(handler);
  } else {
    signature_handlers_.erase(Key(command));
  }
}

const Handler* HandlerRegistry::FindSignatureHandler(const ReportSignature& command) const {
  auto it = signature_handlers_.find(Key(command));
  return it == signature_handlers_.end() ? nullptr : &it->second;
}

void AnswerUnsupported(const Request& request, Responder& responder) {
  responder.Log("no handler for " + TagName(request.tag) + ": answered as unsupported");
  // Where the PC reads a chunk answer, that answer is the reply it sees; a
  // further error reply would sit unread in its input.
  if (responder.chunk_answer_pending()) {
    responder.AnswerChunk(ChunkAnswer::Failure("unsupported"));
    return;
  }
  responder.SendError("unsupported");
}

}  // namespace kvq::sim
