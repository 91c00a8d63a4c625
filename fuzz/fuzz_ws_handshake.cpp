// The opening handshake: the request head as the server reads it off the
// socket, the upgrade checks, header look-up and the Origin policy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chunk_source.h"
#include "fuzz_input.h"
#include "websocket/handshake.h"
#include "websocket/origin_policy.h"

using namespace kvq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t cut = in.Byte();
  const std::size_t limit = 64 + in.Byte() * 64;
  const std::string_view bytes = in.Rest();

  fuzz::ChunkSource source(bytes, cut);
  std::string head, leftover;
  if (ws::ReadRequestHead(source, head, leftover, limit)) {
    if (head.size() > limit) std::abort();
    if (head.size() + leftover.size() > bytes.size()) std::abort();
  }
  // The checks run over whatever text arrives, head or not.
  const std::string_view text = head.empty() ? bytes : std::string_view(head);
  if (const std::optional<std::string> key = ws::CheckUpgradeRequest(text)) {
    if (ws::AcceptValue(*key).size() != 28) std::abort();
  }
  const std::optional<std::string> origin = ws::FindHeader(text, "Origin");
  static const ws::OriginPolicy policy =
      ws::OriginPolicy::FromSetting("https://teller.example.com:8443, null");
  (void)policy.Allows(origin);
  if (origin) (void)ws::IsLocalOrigin(*origin);
  // The setting itself comes from a file an administrator edits.
  (void)ws::OriginPolicy::FromSetting(bytes.substr(0, 512)).Allows(origin);
  return 0;
}
