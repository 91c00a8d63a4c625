// The command types the dispatcher knows: how each reads its arguments, what
// it calls and how it is answered, and what a client developer needs to know
// of it (its name in the clients, its members, its replies). The protocol
// reference and the JavaScript client's command module are written from
// these rows (kvq-protocol-gen), and the tests hold each row to what its
// code reads and sends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result_codes.h"
#include "devicelib/device_library.h"
#include "dispatcher/gbk_json.h"
#include "service/service_log.h"

namespace kvq::service::dispatch {

struct DispatcherOptions;

enum class CommandKind {
  kAsync,           // a callback; no reply once started, else {"type","ret"}
  kAsyncWithReply,  // a callback and always {"type","ret"} at once
  kSync,            // a library call answered at once
  kLocal,           // done by the service itself, answered at once
};

// How a command reads a member.
enum class MemberKind : std::uint8_t {
  kText,     // a JSON string handed on as a text (Call::Text)
  kPath,     // a JSON string naming a file or a picture (Call::Path)
  kInteger,  // a JSON integer (Call::Int, Call::HasInt)
};

// "text", "path" or "integer", as the clients' command module names it.
const char* RoleName(MemberKind kind);

struct Member {
  std::string_view name;  // exactly as clients spell it
  MemberKind kind;

  bool operator==(const Member&) const = default;
};

// When an extra member of an immediate reply is there.
enum class ReplyWhen : std::uint8_t { kAlways, kRet0 };

struct ReplyMember {
  std::string_view name;  // a text member, before "type" and "ret"
  ReplyWhen when;
};

// One command being carried out.
struct Call {
  const GbkJson& args;
  const DispatcherOptions& options;
  // Extra members of the immediate reply, before "type" and "ret".
  std::vector<std::pair<std::string_view, std::string>> extras;

  // What the command refuses to start with (kErrLocalFile for a path,
  // kErrInvalidArg for another text), 0 while every member read so far is
  // exact. Members are handed on only as written: a text GBK cannot hold is
  // never changed into a near one (two names must not become one file).
  int refused = 0;

  // When set, each member the command reads is noted here once, in the order
  // first read, with how it was read (the tests compare it with the row).
  std::vector<Member>* reads = nullptr;

  // A member the command hands on as a text; "" and the call refused with
  // kErrInvalidArg when it is not exact.
  std::string Text(std::string_view name) { return Exact({name, MemberKind::kText}, kErrInvalidArg); }
  // A member naming a file (or a picture given as a path, Base64 or URL);
  // "" and the call refused with kErrLocalFile when it is not exact.
  std::string Path(std::string_view name) { return Exact({name, MemberKind::kPath}, kErrLocalFile); }
  int Int(std::string_view name) const {
    Note({name, MemberKind::kInteger});
    return args.Int(name);
  }
  bool HasInt(std::string_view name) const {
    Note({name, MemberKind::kInteger});
    return args.HasInt(name);
  }
  const devicelib::DeviceLibrary& lib() const;
  void Log(std::string_view gbk_line) const;

 private:
  std::string Exact(Member member, int refusal);
  void Note(Member member) const;
};

struct CommandSpec {
  int type;
  CommandKind kind;
  // The clients' function name: the device library export's (the control
  // method's without its prefix) with a lower-case start, else what it does.
  std::string_view name;
  std::string_view control = {};  // the control method doing the same operation, "" for none
  std::string_view summary;       // what it does, one line of English
  std::string_view summary_zh;    // the same in Chinese, UTF-8
  std::vector<Member> members = {};     // what `run` reads, in this order
  // The member carrying the operation's own time-out, in seconds; "" for none.
  std::string_view timeout_member = {};
  std::vector<ReplyMember> reply = {};  // extras of the immediate reply, in order
  // Done on the PC alone, without the terminal or the network (settings,
  // local files): none of the link's codes.
  bool offline = false;
  int (*run)(Call& call) = nullptr;
};

// nullptr for a type that is not in the tables.
const CommandSpec* FindCommand(int type);
// Every known type, for tests.
const std::vector<CommandSpec>& AllCommands();

}  // namespace kvq::service::dispatch
