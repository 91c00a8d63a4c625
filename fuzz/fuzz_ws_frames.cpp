// The frame reader: fragments, control frames between them, the three length
// forms, masks, reserved bits, close codes and UTF-8 across fragments, with
// the bytes arriving in pieces of any size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chunk_source.h"
#include "fuzz_input.h"
#include "websocket/message_reader.h"

using namespace kvq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t cut = in.Byte();
  const std::uint64_t limit = 1 + (in.Le32() & 0xFFFF);
  const std::string_view primed = in.Take(in.Byte() % 16);
  fuzz::ChunkSource source(in.Rest(), cut);
  ws::MessageReader reader(source, limit);
  reader.Prime(primed);
  std::string payload;
  for (int events = 0; events < 10000; ++events) {
    payload.clear();
    const ws::ReadEvent e = reader.Next(payload);
    switch (e) {
      case ws::ReadEvent::kMessage:
        if (payload.size() > limit || !ws::IsValidUtf8(payload)) std::abort();
        break;
      case ws::ReadEvent::kBinary:
        if (payload.size() > limit) std::abort();
        break;
      case ws::ReadEvent::kPing:
      case ws::ReadEvent::kPong:
        if (payload.size() > 125) std::abort();
        break;
      case ws::ReadEvent::kClose:
        if (payload.size() == 1) std::abort();
        return 0;
      default:
        return 0;  // the connection ends
    }
  }
  return 0;
}
