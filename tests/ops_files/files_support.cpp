/*
 * Builds files with known bytes, picks transfer requests out of what the simulator recorded, and
 * observes the progress window from inside the simulator's chunk handling. A test sets the watch
 * before the upload, waits for the transfer, and then reads the flag, which both sides share
 * through a shared_ptr.
 */
#include "files_support.h"

#include "devicelink/payload_items.h"
#include "devicelink/progress_messages.h"
#include "platform/ui.h"

namespace kvq::filetest {

std::string MakeFile(const SignLink& link, const std::string& name, std::size_t size) {
  std::string bytes(size, '\0');
  // The bytes run 7, 138, 13 and so on and repeat after 256, so a lost or shifted piece shows up.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  const std::string path = link.temp().File(name);
  WriteFile(path, bytes);
  return path;
}

std::optional<Transfer> LastTransfer(sim::TerminalSimulator& sim, std::uint8_t tag,
                                     std::size_t count) {
  std::optional<Transfer> out;
  if (!sim.WaitForRequest(tag, 10000, count)) return out;
  for (const sim::Request& q : sim.Requests()) {
    if (q.tag != tag || q.form == sim::RequestForm::kSignature) continue;
    // The items are kind 0 here; their layout is the signing payload's.
    const std::string_view p = q.text();
    if (p.size() < 10 || p[0] != 0) continue;
    SignRequestView items;
    // The second item's kind byte sits after one kind byte, four length bytes and the JSON, hence
    // 5 plus its size. Later matches overwrite earlier ones, so the last remains.
    if (ParseSignRequest(p, &items) && items.trailing == 0 && p[5 + items.json.size()] == 0)
      out = Transfer{std::string(items.json), std::string(items.document)};
  }
  return out;
}

std::shared_ptr<std::atomic<int>> WatchProgressWindow(sim::TerminalSimulator& sim,
                                                      std::uint8_t tag) {
  // It stays -1 until a first chunk arrives, then becomes 0 or 1.
  auto seen = std::make_shared<std::atomic<int>>(-1);
  const sim::TagProfile usual = sim.profile(tag);
  sim.SetChunkAnswers(tag, [seen, usual](const sim::ChunkContext& c) -> std::optional<sim::ChunkAnswer> {
    if (c.index == 0) seen->store(plat::FindWindow(kProgressTitle) != 0 ? 1 : 0);
    // The tag's own rule wins; the lines below rebuild the usual answers for a profile without
    // one.
    if (usual.chunk_rule) return usual.chunk_rule(c);
    const std::size_t every = c.transport == sim::Transport::kHid
                                  ? static_cast<std::size_t>(usual.hid_answer_every)
                                  : 0;
    if (every > 0 && (c.index + 1) % every == 0) return sim::ChunkAnswer::Success();
    if (c.transport == sim::Transport::kTcp && usual.tcp_piece_size > 0) return sim::ChunkAnswer::Success();
    return std::nullopt;
  });
  return seen;
}

}  // namespace kvq::filetest
