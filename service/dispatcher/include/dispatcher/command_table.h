// The command types the dispatcher knows: how each reads its arguments, what
// it calls and how it is answered.
#pragma once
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

  // A member the command hands on as a text; "" and the call refused with
  // kErrInvalidArg when it is not exact.
  std::string Text(std::string_view name) { return Exact(name, kErrInvalidArg); }
  // A member naming a file (or a picture given as a path, Base64 or URL);
  // "" and the call refused with kErrLocalFile when it is not exact.
  std::string Path(std::string_view name) { return Exact(name, kErrLocalFile); }
  int Int(std::string_view name) const { return args.Int(name); }
  bool HasInt(std::string_view name) const { return args.HasInt(name); }
  const devicelib::DeviceLibrary& lib() const;
  void Log(std::string_view gbk_line) const;

 private:
  std::string Exact(std::string_view name, int refusal);
};

struct CommandSpec {
  int type;
  CommandKind kind;
  int (*run)(Call& call);
};

// nullptr for a type that is not in the tables.
const CommandSpec* FindCommand(int type);
// Every known type, for tests.
const std::vector<CommandSpec>& AllCommands();

}  // namespace kvq::service::dispatch
