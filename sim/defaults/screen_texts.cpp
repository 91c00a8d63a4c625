/*
 * Decodes the Base64 texts of requests, quotes GBK texts for the log and refuses what cannot be
 * shown. RefuseAnswered builds on Refuse and adds an error reply only where no chunk answer was
 * due.
 */
#include "defaults/screen_texts.h"

#include <cstdint>
#include <vector>

#include "common/base64.h"
#include "platform/text.h"

namespace kvq::sim {

std::optional<std::string> DecodeBase64(std::string_view text) {
  std::optional<std::vector<std::uint8_t>> bytes = util::Base64DecodeStrict(text);
  if (!bytes) return std::nullopt;
  // The result may hold zero bytes, so go by its size.
  return std::string(bytes->begin(), bytes->end());
}

std::string Shown(std::string_view gbk) { return "\"" + plat::GbkToUtf8(gbk) + "\""; }

std::optional<std::size_t> PictureSize(const Request& q, std::string_view member) {
  std::optional<std::string> bytes = DecodeBase64(q.JsonString(member));
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes->size();
}

void Refuse(Responder& a, std::string_view what, std::string_view message) {
  a.Log(std::string(what) + " not shown: " + std::string(message));
  if (a.chunk_answer_pending()) a.SetChunkAnswer(ChunkAnswer::Failure(std::string(message)));
}

void RefuseAnswered(Responder& a, std::string_view what, std::string_view message) {
  // Asked before Refuse, which sets a pending chunk answer and could change what this call
  // returns.
  const bool chunk = a.chunk_answer_pending();
  Refuse(a, what, message);
  if (!chunk) a.SendError(message);
}

}  // namespace kvq::sim
