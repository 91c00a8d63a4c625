// The files a client developer reads of the bridge service, written from the
// service's command table and result messages and from the result codes'
// texts: the protocol reference and the JavaScript client's command module
// with its types. They are checked in; a test compares them with these.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kvq::protocol {

struct GeneratedFile {
  std::string path;  // relative to the source tree, '/'-separated
  std::string text;  // UTF-8
};

// How to bring the checked-in files up to date (for messages).
inline constexpr std::string_view kRegenerate = "cmake --build build --target kvq_protocol_files";

std::vector<GeneratedFile> ProtocolFiles();

// Writes every file under `gbk_root` (folders made as needed); "" when all
// were written, else what failed.
std::string WriteProtocolFiles(const std::string& gbk_root);

}  // namespace kvq::protocol
