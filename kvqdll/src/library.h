// The library's one state: module directory, device session, the turn-taking
// of exports that talk to the terminal, and the log hook.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "devicelink/device_session.h"
#include "kvqdll/kvqdll.h"
#include "ops/async_op.h"
#include "ops/signature.h"

namespace kvq::dll {

using SessionPtr = std::shared_ptr<DeviceSession>;

// Created on first use and kept for the life of the process: the exports
// have no call that would end it.
class Library {
 public:
  static Library& Get();

  const std::string& module_dir() const { return module_dir_; }
  const SessionPtr& session() const { return session_; }

  // How long an export waits for the turn before it answers -7 (busy): the
  // turn covers exchanges only, which take a few milliseconds each while many
  // clients take turns, so only an export behind a stuck exchange waits this
  // long, and it does not wait longer.
  static constexpr std::chrono::milliseconds kTurnWait{1500};

  // Runs one synchronous exchange with the terminal while no other export
  // uses the link; -7 when the turn does not come within kTurnWait.
  int Exchange(const std::function<int(DeviceSession&)>& body);
  // The same after `prepare`, which runs first and outside the turn: the
  // files, Base64 arguments and downloads the exchange needs, so one caller's
  // slow file or download holds no other caller. Its outcome reaches `body`
  // through what both capture (ops::Preparation, ops::DocumentArg), and
  // `body` meets it at the same point of its checks as under the control.
  int Exchange(const std::function<void()>& prepare,
               const std::function<int(DeviceSession&)>& body);

  // Starts an asynchronous operation while no other export uses the link,
  // after its preparation (as above). The operation's exchange stays claimed
  // in its worker until the reply is in, so no other exchange slips in
  // between the request and the wait for its reply; a second export
  // meanwhile is refused as busy.
  int StartOperation(const std::function<void()>& prepare, const std::function<int()>& start);
  int StartOperation(const std::function<int()>& start) { return StartOperation(nullptr, start); }
  // The same for an operation of the control's (ops/): its preparation, then
  // its start sequence on the library's session, `done` adapting its
  // completion to the callback.
  int StartOperation(AsyncOp op, Completion done);

  // A line for the host's log (the hook) and the library's transaction log.
  void Report(std::string_view gbk_line);
  void SetLogHook(KVQDllLogHook hook, void* context);

 private:
  Library();

  std::string module_dir_;
  SessionPtr session_;
  // true while an export has the turn. Taken for exchanges only, never while
  // a file is read or a URL fetched. A flag under a mutex, so that the wait
  // for it can end.
  bool turn_taken_ = false;
  std::mutex turn_mutex_;
  std::condition_variable turn_free_;
  std::mutex hook_mutex_;
  KVQDllLogHook hook_ = nullptr;
  void* hook_context_ = nullptr;
};

// Starts an operation whose document argument `doc` is loaded before the
// library's turn; `start` runs the start sequence with it (or with an
// argument struct holding a copy of it, which shares the loaded document).
int StartWithDocument(ops::DocumentArg doc, const std::function<int(const ops::DocumentArg&)>& start);

// Copies `text` into a caller buffer of `size` bytes, NUL-terminated, cut
// before a GBK character that would not fit whole. Nothing when buffer is
// null or size < 1.
void CopyToBuffer(std::string_view text, char* buffer, std::size_t size);

// Completions for the C callbacks: (code), and (code, the operation's first
// text), the text empty unless the code is 0 (shapes B and J).
Completion CodeOnly(KVQDllCallbackA cb);
Completion OneText(void (*cb)(int code, const char* text));

// A text argument: NULL reads as the empty text.
inline std::string_view Arg(const char* text) { return text ? std::string_view(text) : std::string_view(""); }

}  // namespace kvq::dll
