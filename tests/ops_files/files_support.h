// Helpers of the file-transfer tests: files of a given size, the requests the
// simulator took, and a watch on the progress window while a request arrives.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "test_support/sign_link.h"

namespace kvq::filetest {

using signtest::SignLink;
using signtest::ReadFile;
using signtest::WriteFile;

// The transports every behaviour is checked over.
inline std::string TransportName(const testing::TestParamInfo<sim::Transport>& info) {
  return info.param == sim::Transport::kTcp ? "Tcp" : "Hid";
}

// A file of `size` bytes of a repeating pattern in the link's folder.
std::string MakeFile(const SignLink& link, const std::string& name, std::size_t size);

// The JSON and the file of the last transfer request with `tag`, once the
// simulator has taken `count` requests with it (a TCP upload is not answered,
// so the PC is done before the terminal is).
struct Transfer {
  std::string json;
  std::string file;
};
std::optional<Transfer> LastTransfer(sim::TerminalSimulator& sim, std::uint8_t tag,
                                     std::size_t count = 1);

// Notes whether a window titled "Progress Bar" existed while the first part
// of a `tag` request arrived (the rule keeps the tag's usual chunk answers).
std::shared_ptr<std::atomic<int>> WatchProgressWindow(sim::TerminalSimulator& sim, std::uint8_t tag);

// Size a file must have for the request payload of `json` to be `payload` bytes.
inline std::size_t FileSizeForPayload(const std::string& json, std::size_t payload) {
  return payload - json.size() - 10;
}

}  // namespace kvq::filetest
