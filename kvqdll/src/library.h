// The library's one state: module directory, device session, the turn-taking
// of exports that talk to the terminal, and the log hook.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "devicelink/device_session.h"
#include "kvqdll/kvqdll.h"
#include "ops/async_op.h"

namespace kvq::dll {

using SessionPtr = std::shared_ptr<DeviceSession>;

// Created on first use and kept for the life of the process: the exports
// have no call that would end it.
class Library {
 public:
  static Library& Get();

  const std::string& module_dir() const { return module_dir_; }
  const SessionPtr& session() const { return session_; }

  // Runs one synchronous exchange with the terminal while no other export
  // uses the link.
  int Exchange(const std::function<int(DeviceSession&)>& body);

  // Starts an asynchronous operation while no other export uses the link.
  // The operation's exchange stays claimed in its worker until the reply is
  // in, so no other exchange slips in between the request and the wait for
  // its reply; a second export meanwhile is refused as busy.
  int StartOperation(const std::function<int()>& start);
  // The same for an operation of the control's (ops/): its start sequence on
  // the library's session, `done` adapting its completion to the callback.
  int StartOperation(AsyncOp op, Completion done);

  // A line for the host's log (the hook) and the library's transaction log.
  void Report(std::string_view gbk_line);
  void SetLogHook(KVQDllLogHook hook, void* context);

 private:
  Library();

  std::string module_dir_;
  SessionPtr session_;
  std::mutex turn_;
  std::mutex hook_mutex_;
  KVQDllLogHook hook_ = nullptr;
  void* hook_context_ = nullptr;
};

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
