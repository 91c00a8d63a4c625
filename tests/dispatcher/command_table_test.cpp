// The command table as clients read it: each row's declared members are
// exactly what its code reads, in that order and kind; its declared reply
// extras and result members are exactly what the service sends.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch_support.h"
#include "dispatcher/command_table.h"
#include "dispatcher/dispatcher.h"
#include "dispatcher/result_messages.h"
#include "fake_library.h"
#include "fake_library_test.h"

namespace kvq::dispatchtest {
namespace {

using service::dispatch::AllCommands;
using service::dispatch::Call;
using service::dispatch::CommandKind;
using service::dispatch::CommandSpec;
using service::dispatch::DispatcherOptions;
using service::dispatch::GbkJson;
using service::dispatch::Member;
using service::dispatch::MemberKind;
using service::dispatch::ReplyWhen;
namespace results = service::dispatch::results;

std::string Describe(const std::vector<Member>& members) {
  std::string out;
  for (const Member& m : members) {
    out += std::string(out.empty() ? "" : ", ") + std::string(m.name) + " " + service::dispatch::RoleName(m.kind);
  }
  return "[" + out + "]";
}

// Runs `row` against a library without exports on `args` and says how what
// it read differs from what it declares; "" when it read exactly that.
std::string ReadMismatch(const CommandSpec& row, const std::string& args_json) {
  GbkJson args;
  if (!args.Parse(args_json)) return "bad test arguments " + args_json;
  DispatcherOptions options;  // no exports: every call answers "not supported"
  options.launch = [](const std::vector<std::string>&) { return 0; };
  std::vector<Member> reads;
  Call call{args, options, {}};
  call.reads = &reads;
  row.run(call);
  if (reads == row.members) return "";
  return "type " + std::to_string(row.type) + " (" + std::string(row.name) + ") reads " + Describe(reads) +
         " but declares " + Describe(row.members) + ", with " + args_json;
}

// Every declared member present with a value its command takes.
std::string FullArgs(const CommandSpec& row, const std::string& path) {
  std::string json = "{";
  for (const Member& m : row.members) {
    if (json.size() > 1) json += ",";
    json += "\"" + std::string(m.name) + "\":";
    json += m.kind == MemberKind::kInteger ? "1" : m.kind == MemberKind::kPath ? "\"" + path + "\"" : "\"x\"";
  }
  return json + "}";
}

TEST(CommandTableTest, EveryRowReadsExactlyItsDeclaredMembers) {
  TempDir dir;
  const std::string file = dir.File("member.bin");
  for (const CommandSpec& row : AllCommands()) {
    // Missing members and present ones: a member read only under a
    // condition shows in one of the two.
    WriteFile(file, "abc");
    EXPECT_EQ(ReadMismatch(row, "{}"), "");
    EXPECT_EQ(ReadMismatch(row, FullArgs(row, file)), "");
  }
}

// The check itself: rows that read what they do not declare, or declare what
// they do not read, are named by their type.
TEST(CommandTableTest, ARowThatDiffersFromItsDeclarationIsNamed) {
  struct Case {
    std::vector<Member> declared;
    int (*run)(Call&);
    const char* reads;
  };
  const Case cases[] = {
      // reads a member it does not declare
      {{{"PDFPath", MemberKind::kPath}},
       [](Call& c) { return static_cast<int>(c.Path("PDFPath").size() + c.Int("Timeout")); },
       "reads [PDFPath path, Timeout integer]"},
      // declares a member it does not read
      {{{"PDFPath", MemberKind::kPath}, {"Timeout", MemberKind::kInteger}},
       [](Call& c) { return static_cast<int>(c.Path("PDFPath").size()); }, "reads [PDFPath path]"},
      // the same name in another spelling
      {{{"Timeout", MemberKind::kInteger}}, [](Call& c) { return c.Int("TimeOut"); },
       "reads [TimeOut integer]"},
      // a path read as a plain text: it would be refused with another code
      {{{"FileName", MemberKind::kPath}}, [](Call& c) { return static_cast<int>(c.Text("FileName").size()); },
       "reads [FileName text]"},
      // the members in another order
      {{{"Info", MemberKind::kText}, {"Timeout", MemberKind::kInteger}},
       [](Call& c) {
         const int timeout = c.Int("Timeout");
         return timeout + static_cast<int>(c.Text("Info").size());
       },
       "reads [Timeout integer, Info text]"},
  };
  for (const Case& c : cases) {
    const CommandSpec row{.type = 9001, .kind = CommandKind::kSync, .name = "probe", .summary = "", .summary_zh = "",
                          .members = c.declared, .run = c.run};
    const std::string mismatch = ReadMismatch(row, "{}");
    EXPECT_NE(mismatch.find("type 9001 (probe)"), std::string::npos) << mismatch;
    EXPECT_NE(mismatch.find(c.reads), std::string::npos) << mismatch;
  }
  const CommandSpec same{.type = 9001, .kind = CommandKind::kSync, .name = "probe", .summary = "", .summary_zh = "",
                         .members = {{"Index", MemberKind::kInteger}}, .run = [](Call& c) { return c.Int("Index"); }};
  EXPECT_EQ(ReadMismatch(same, "{}"), "");
}

bool IsLowerCamel(std::string_view name) {
  if (name.empty() || !std::islower(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; });
}

// What the generated client and reference rely on: one name per function,
// a time-out member that is one of the command's integers, a result message
// exactly for the commands that pass a callback.
TEST(CommandTableTest, RowsAreWhatTheClientsNeed) {
  std::set<std::string_view> names;
  std::set<int> with_results;
  for (const CommandSpec& row : AllCommands()) {
    const std::string what = "type " + std::to_string(row.type) + " (" + std::string(row.name) + ")";
    EXPECT_TRUE(IsLowerCamel(row.name)) << what;
    EXPECT_TRUE(names.insert(row.name).second) << what << ": the name is taken";
    EXPECT_FALSE(row.summary.empty()) << what;
    EXPECT_FALSE(row.summary_zh.empty()) << what;
    if (!row.timeout_member.empty()) {
      EXPECT_NE(std::find(row.members.begin(), row.members.end(), Member{row.timeout_member, MemberKind::kInteger}),
                row.members.end())
          << what << ": " << row.timeout_member;
    }
    const bool callback = row.kind == CommandKind::kAsync || row.kind == CommandKind::kAsyncWithReply;
    // 18's callback sends nothing at all.
    EXPECT_EQ(results::ResultOf(row.type) != nullptr, callback && row.type != 18) << what;
    if (results::ResultOf(row.type) != nullptr) with_results.insert(row.type);
    EXPECT_TRUE(row.reply.empty() || !callback) << what << ": only answers at once carry extras";
  }
  for (const results::ResultShape& shape : results::AllResults()) {
    EXPECT_TRUE(with_results.count(shape.command)) << "result of " << shape.command << " has no command";
  }
}

// The members of a frame the service sent, with their JSON types, in order.
std::vector<std::string> MembersOf(const std::string& frame) {
  rapidjson::Document doc;
  doc.Parse(frame.c_str(), frame.size());
  if (doc.HasParseError() || !doc.IsObject()) return {"<not an object: " + frame + ">"};
  std::vector<std::string> out;
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    const rapidjson::Value& v = it->value;
    const char* json = v.IsString() ? "string" : v.IsInt() ? "integer" : v.IsBool() ? "boolean" : "other";
    out.push_back(std::string(it->name.GetString()) + ":" + json);
  }
  return out;
}

std::vector<std::string> Expected(const results::ResultShape& shape, int code) {
  std::vector<std::string> out = {"type:integer"};
  if (shape.has_ret) out.push_back("ret:integer");
  for (const results::ResultMember& m : shape.members) {
    const bool there = m.when == results::When::kAlways || code == 0 ||
                       (m.when == results::When::kRet0or1 && code == 1);
    if (there) out.push_back(std::string(m.name) + ":" + results::JsonTypeName(m.json));
  }
  return out;
}

using DeclaredResultTest = FakeLibraryTest;

// Each callback the library gets, called with success, the intermediate 1
// and a failure, sends exactly the members its description names.
TEST_F(DeclaredResultTest, EveryCallbackSendsItsDeclaredMembers) {
  const std::string card =
      R"({"name":"n","sex":"s","nation":"n","addr":"a","birth":"b","id_num":"1","base64_ID":"QQ==",)"
      R"("validityTime":"v","depart":"d","base64_Face":"QQ==","time":"t","score":"90",)"
      R"("BackImgBase64":"QQ==","FrontImgBase64":"QQ==","extra":"e","passFlag":false})";
  const int level = 2;
  const unsigned char block[] = {1, 2, 3};
  for (const results::ResultShape& shape : results::AllResults()) {
    for (const int code : {0, 1, -3}) {
      if (!shape.has_ret && code != 0) continue;  // the data messages carry no code
      Fake::Reset();
      Fake::ret = 0;
      const std::string command = "{\"type\":" + std::to_string(shape.command) + "}";
      harness_.Send(peer_, command);
      const service::dispatch::CommandSpec* row = service::dispatch::FindCommand(shape.command);
      ASSERT_NE(row, nullptr);
      const bool reads_card = std::any_of(shape.members.begin(), shape.members.end(),
                                          [](const results::ResultMember& m) { return m.name == "id_num"; });
      if (row->kind == CommandKind::kAsyncWithReply) {
        ASSERT_EQ(peer_.Next(), command.substr(0, command.size() - 1) + ",\"ret\":0}");
      }
      if (Fake::a) Fake::a(code);
      else if (Fake::s_plus) Fake::s_plus(code, "UA==", "Tg==", "Rg==", "<x/>", "e");
      else if (Fake::s) Fake::s(code, "UA==", "Tg==", "Rg==", "<x/>");
      else if (Fake::l) Fake::l(code, &level);
      else if (Fake::f) Fake::f(code, "feat", "SQ==", 80);
      else if (Fake::d) Fake::d(block, 3);
      else if (Fake::b && reads_card) Fake::j(code, card.c_str());  // B and J have one shape
      else if (Fake::b) Fake::b(code, "t");
      else FAIL() << "command " << shape.command << " handed the library no callback";
      EXPECT_EQ(MembersOf(peer_.Next()), Expected(shape, code)) << "command " << shape.command << ", code " << code;
    }
  }
}

// The immediate replies: the declared extras (under their condition), then
// "type" and "ret"; a refused start of an operation answers "type" and "ret"
// alone.
TEST_F(DeclaredResultTest, EveryImmediateReplyCarriesItsDeclaredExtras) {
  TempDir dir;
  const std::string file = dir.File("reply.bin");
  for (const CommandSpec& row : AllCommands()) {
    if (row.type == 34) continue;  // would start the viewer; its reply has no extras either way
    for (const int library_ret : {0, -5}) {
      // An accepted start answers nothing at once.
      if (row.kind == CommandKind::kAsync && library_ret == 0) continue;
      Fake::Reset();
      Fake::ret = library_ret;
      Fake::fill = "f";
      WriteFile(file, "abc");
      std::string command = FullArgs(row, file);
      command.insert(1, "\"type\":" + std::to_string(row.type) + (row.members.empty() ? "" : ","));
      const std::string frame = Reply(command);
      rapidjson::Document doc;
      doc.Parse(frame.c_str());
      ASSERT_TRUE(doc.IsObject() && doc.HasMember("ret")) << frame;
      const int ret = doc["ret"].GetInt();
      std::vector<std::string> expected;
      if (row.kind == CommandKind::kSync || row.kind == CommandKind::kLocal) {
        for (const auto& extra : row.reply) {
          if (extra.when == ReplyWhen::kAlways || ret == 0) expected.push_back(std::string(extra.name) + ":string");
        }
      }
      expected.push_back("type:integer");
      expected.push_back("ret:integer");
      EXPECT_EQ(MembersOf(frame), expected) << command << " -> " << frame;
    }
  }
}

}  // namespace
}  // namespace kvq::dispatchtest
