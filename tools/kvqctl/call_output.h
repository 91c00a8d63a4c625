// What kvqctl prints while a control runs: the result of each call, then the
// events and message boxes in the order they arrive. Lines produced while a
// call runs (an event its method fires itself, a message box) are held back
// until the call's own result line is out, so every call's output starts with
// its "return" line.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "json_lines.h"

namespace kvqctl {

class CallOutput {
 public:
  explicit CallOutput(LineWriter& writer) : writer_(writer) {}

  void BeginCall();
  // Prints the call's line and whatever was held back meanwhile.
  void EndCall(const std::string& return_line);
  // The same for a text result that IsPlainJsonText: its "return" line is
  // written around the text without building it.
  void EndCallWithPlainText(std::string_view text);

  // From any thread.
  void Event(const std::string& line);
  void MessageBox(const std::string& line);
  // A line of its own (errors in session mode), never held back.
  void Line(const std::string& line);

  // Waits until `count` more events than already consumed have arrived and
  // consumes them. False when the time ran out first (what arrived so far is
  // consumed then).
  bool WaitForEvents(int count, std::int64_t timeout_ms);

  // From now on nothing more is printed.
  void Close();

 private:
  void Emit(const std::string& line);  // under mutex_
  void ReleaseHeld();                  // under mutex_, once holding_ is off

  LineWriter& writer_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool holding_ = false;
  bool closed_ = false;
  std::vector<std::string> held_;
  std::int64_t events_ = 0;
  std::int64_t consumed_ = 0;
};

}  // namespace kvqctl
