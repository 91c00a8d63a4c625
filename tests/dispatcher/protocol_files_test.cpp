// The protocol reference and the JavaScript client's command module in the
// tree are what the command table gives now: a row changed without
// regenerating them fails here, naming the command and how to regenerate.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dispatch_support.h"
#include "protocol_gen/protocol_files.h"

namespace kvq::dispatchtest {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The command whose part of a generated file holds line `at`.
std::string CommandAround(const std::vector<std::string>& lines, std::size_t at) {
  for (std::size_t i = std::min(at, lines.size()); i-- > 0;) {
    const std::string& l = lines[i];
    if (l.rfind("### ", 0) == 0) return "command " + l.substr(4);                      // protocol.md
    if (l.rfind("    type: ", 0) == 0) return "command " + l.substr(10, l.size() - 11);  // the module
    if (l.rfind("export interface ", 0) == 0 && l.find("Args") != std::string::npos) {  // the types
      return "command " + l.substr(17, l.find("Args") - 17);
    }
  }
  return "the part before the commands";
}

// Where two texts first differ, for the failure message.
std::string FirstDifference(const std::string& want, const std::string& have) {
  const std::vector<std::string> a = Lines(want);
  const std::vector<std::string> b = Lines(have);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "line " + std::to_string(i + 1) + " (" + CommandAround(a, i) + "): the table gives \"" +
         (i < a.size() ? a[i] : "<end>") + "\", the file has \"" + (i < b.size() ? b[i] : "<end>") + "\"";
}

TEST(ProtocolFilesTest, TheCheckedInFilesAreWhatTheTableGives) {
  TempDir out;
  ASSERT_EQ(protocol::WriteProtocolFiles(out.path().string()), "");
  for (const protocol::GeneratedFile& file : protocol::ProtocolFiles()) {
    const std::string generated = ReadFile(out.path() / file.path);
    ASSERT_EQ(generated, file.text) << file.path << " was not written whole";
    const std::string checked_in = ReadFile(fs::path(KVQ_SOURCE_DIR) / file.path);
    if (checked_in == generated) continue;
    ADD_FAILURE() << file.path << " differs from the command table at " << FirstDifference(generated, checked_in)
                  << ".\nRegenerate it: " << protocol::kRegenerate;
  }
}

// The failure names the command whose part changed.
TEST(ProtocolFilesTest, ADifferenceNamesItsCommand) {
  const std::string md = "intro\n### 3 startSign\n| `PDFPath` | string | path |\n";
  EXPECT_NE(FirstDifference(md, "intro\n### 3 startSign\n| `PdfPath` | string | path |\n")
                .find("line 3 (command 3 startSign)"),
            std::string::npos);
  const std::string js = "export const COMMANDS = [\n  {\n    type: -10,\n    name: \"updateTerminal\",\n";
  EXPECT_NE(FirstDifference(js, "export const COMMANDS = [\n  {\n    type: -10,\n    name: \"update\",\n")
                .find("(command -10)"),
            std::string::npos);
  const std::string dts = "export interface StartSignArgs {\n  PDFPath?: string;\n}\n";
  EXPECT_NE(FirstDifference(dts, "export interface StartSignArgs {\n}\n").find("(command StartSign)"),
            std::string::npos);
  EXPECT_NE(FirstDifference("a\n", "b\n").find("the part before the commands"), std::string::npos);
}

}  // namespace
}  // namespace kvq::dispatchtest
