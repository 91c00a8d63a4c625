// kvq-protocol-gen ROOT: writes the protocol reference and the JavaScript
// client's command module under ROOT (the source tree).
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "protocol_gen/protocol_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvq-protocol-gen SOURCE_TREE\n");
    return 2;
  }
  const std::string error = kvq::protocol::WriteProtocolFiles(kvq::plat::Utf8ToGbk(argv[1]));
  if (!error.empty()) {
    std::fprintf(stderr, "kvq-protocol-gen: %s\n", error.c_str());
    return 1;
  }
  for (const kvq::protocol::GeneratedFile& file : kvq::protocol::ProtocolFiles()) {
    std::printf("kvq-protocol-gen: wrote %s\n", file.path.c_str());
  }
  return 0;
}
