// What the fingerprint tests share: the completions a worker reports, and a
// fixture with a simulated terminal over one of the two links.
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ops/async_op.h"
#include "test_support/sign_link.h"
#include "test_support/wait.h"

namespace kvq::fptest {

using signtest::LinkOptions;
using signtest::ReadFile;
using signtest::SignLink;
using signtest::WriteFile;

// Collects the completions of workers, in order.
class Answers {
 public:
  struct Answer {
    int code = 0;
    ResultTexts result;
    std::string Text(std::size_t i) const { return i < result.texts.size() ? result.texts[i] : "<none>"; }
  };
  Completion Done() {
    return [s = state_](int code, ResultTexts r) {
      std::lock_guard<std::mutex> lock(s->m);
      s->got.push_back({code, std::move(r)});
      s->cv.notify_all();
    };
  }
  // The next completion, or nullopt after `ms`.
  std::optional<Answer> Wait(int ms = 10000) {
    std::unique_lock<std::mutex> lock(state_->m);
    if (!state_->cv.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return state_->got.size() > state_->taken; }))
      return std::nullopt;
    return state_->got[state_->taken++];
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->got.size();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Answer> got;
    std::size_t taken = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FingerprintTest : public testing::TestWithParam<sim::Transport> {
 protected:
  explicit FingerprintTest(int customer_delay_ms = 0)
      : link_({GetParam(), true, customer_delay_ms}) {}

  int Start(AsyncOp op) { return RunAsyncOp(*link_.session(), std::move(op), answers_.Done()); }
  bool WorkersEnded() {
    return testsupport::WaitUntil([&] { return link_.session()->running_workers() == 0; });
  }
  // The payloads the terminal received with `tag`.
  std::vector<std::string> Sent(std::uint8_t tag) {
    std::vector<std::string> out;
    for (const sim::Request& q : link_.sim().Requests())
      if (q.tag == tag) out.emplace_back(q.text());
    return out;
  }
  // Answers every request of `tag` with this one checked frame.
  void AnswerWith(std::uint8_t tag, std::string payload) {
    link_.sim().SetHandler(tag, [payload](const sim::Request& q, sim::Responder& a) {
      a.SendChecked(q.tag, payload);
    });
  }

  SignLink link_;
  Answers answers_;
};

inline std::string TransportName(const testing::TestParamInfo<sim::Transport>& info) {
  return sim::TransportName(info.param);
}

}  // namespace kvq::fptest
