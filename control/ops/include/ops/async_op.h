// What an asynchronous terminal operation hands back, and how it is started.
// Nothing here knows the control: operations written against these types run
// unchanged under the control (events on the host's thread) and under the
// device library (C callbacks).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "devicelink/device_session.h"
#include "platform/ui.h"

namespace kvq {

// The values of one completion, in the order of the event's arguments after
// ErrorCode: `texts` fills the text arguments (GBK), `numbers` the long
// arguments. Missing entries are passed as "" and 0.
//   OnAfterKVQ_StartSign(ErrorCode, SignPdfBase64, SignNameBase64, ...)
//     -> texts = {pdf, sign_name, finger_print, mix}
//   OnAfterKVQ_ReadFingerprintEx(ErrorCode, FingerFeature, Fingerprint_Base64, FingerQuality)
//     -> texts = {feature, image}, numbers = {quality}
struct ResultTexts {
  std::vector<std::string> texts;
  std::vector<std::int32_t> numbers;
};

// Called by a worker once per answer (an operation whose terminal reports
// progress calls it once per answer; a cancelled one not at all). Callable
// from any thread, any number of times, also after its host went away.
using Completion = std::function<void(int code, ResultTexts result)>;

// The local part of a start sequence: the files, pictures, Base64 arguments
// and downloads it needs, made ready without the terminal. It runs at most
// once and keeps its result. The device library runs it before it takes its
// turn with the terminal, so that one caller's slow file or download holds
// no other caller; the control does not, and the start sequence runs it where
// it needs the result (after its link check). Either way the start sequence
// meets the same result at the same point of its checks, so both hosts give
// the same codes.
class Preparation {
 public:
  explicit Preparation(std::function<int()> body) : body_(std::move(body)) {}
  // The body's result; the body runs on the first call only.
  [[nodiscard]] int Run() {
    if (!result_) result_ = body_ ? body_() : 0;
    return *result_;
  }

 private:
  std::function<int()> body_;
  std::optional<int> result_;
};

// The code of a worker that cannot be started, after the message box
// "创建线程失败!" (none when `quiet`). Every start sequence reports it this way.
inline int ThreadStartFailed(bool quiet = false) {
  if (!quiet) plat::MessageBox("创建线程失败!");
  return -1;
}

// An asynchronous operation split into its halves, for a completion of type
// `Done` (a std::function whose first argument is the code):
//   local   - optional, the operation's Preparation; `prepare` shares it and
//             runs it where it needs its result (a host may run it earlier);
//   prepare - on the caller's thread: argument checks, the link check that
//             claims the exchange (session.OpenExchange), the local part's
//             result, the request; a non-zero result ends the call with that
//             result and no worker starts (so no completion ever runs). The
//             exchange it claims is carried into the worker; an operation
//             whose worker claims the link itself leaves it empty;
//   work    - on the worker thread, holding the exchange: waits for the
//             terminal, releases the exchange once the reply is in, and calls
//             the completion. It must hold what it touches by value or
//             std::shared_ptr (the DeviceSession in particular).
template <typename Done>
struct AsyncOperation {
  using Work = std::function<void(ExchangeToken& exchange, const Done&)>;
  std::shared_ptr<Preparation> local;
  std::function<int(ExchangeToken& exchange)> prepare;
  Work work;
  // A worker that cannot be started gives -1 without the message box.
  bool quiet_start_failure = false;
};

// The operations whose completion takes texts and numbers (ResultTexts);
// the families with a result type of their own use AsyncOperation directly.
using AsyncOp = AsyncOperation<Completion>;

// The start sequence every asynchronous operation follows: prepare, then the
// worker, owned by the session. A worker that cannot be started gives
// ThreadStartFailed's code.
template <typename Done>
int RunAsyncOp(DeviceSession& session, AsyncOperation<Done> op, std::type_identity_t<Done> done) {
  ExchangeToken exchange;
  if (op.prepare) {
    int rc = op.prepare(exchange);
    if (rc != 0) return rc;
  }
  bool started = session.StartWorker(
      std::move(exchange),
      [work = std::move(op.work), done = std::move(done)](ExchangeToken& held) {
        if (work) work(held, done);
      });
  if (!started) return ThreadStartFailed(op.quiet_start_failure);
  return 0;
}

}  // namespace kvq
