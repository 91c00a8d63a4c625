// The terminal's software update: the interactive update with its own sender
// (tag 10), and the asynchronous update on a worker (tags 10 and 66).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "file_transfer_internal.h"
#include "ops/async_op.h"
#include "ops/file_transfer.h"
#include "ops/progress_window.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::ops {
namespace {

using transfer_detail::CloseProgressWindow;
using transfer_detail::TellProgressWindow;

void TellPosition(std::size_t sent, std::size_t total) {
  TellProgressWindow(kProgressPosition, sent, static_cast<std::intptr_t>(total));
}

// The link's update sender (TCP: 1 MiB pieces answered with one byte each;
// HID: reports on the session's endpoint opened afresh, each answered), every
// step told to the progress window.
int SendUpdate(DeviceSession& session, FrameBuffer& frame) {
  return session.SendUpdate(tag::kUpdate, frame, TellPosition);
}

// The file the user chose, checked: 0 with its size and type, -6 (cannot be
// read, or empty) or -1 (no update extension).
int CheckUpdateFile(DeviceSession& session, const std::string& path, std::uint64_t* size,
                    int* type) {
  if (int rc = MeasureTransferFile(session, path, size); rc != kOk) return rc;
  const std::optional<int> t = UpdateType(path);
  if (!t) return kErrInvalidArg;
  *type = *t;
  return kOk;
}

// Modes 0 and 1: the update on the caller's thread, with the progress window
// for a payload above 100 KiB.
int UpdateWithWindow(DeviceSession& session, FrameBuffer& frame, int type) {
  std::unique_ptr<ProgressWindow> bar;
  if (frame.payload_size() > kUpdateWindowPayload) {
    bar = ProgressWindow::Start();
    if (!bar) {
      plat::MessageBox("Create thread failed!");
      return kErrInvalidArg;
    }
  }
  const int rc = SendUpdate(session, frame);
  CloseProgressWindow(bar);
  // The terminal restarts with the new software: the connection is gone and
  // the next operation has to connect anew.
  if (rc == kOk && UpdateRestartsTerminal(type)) session.link().Cut();
  return rc;
}

// Other modes: the update on a worker while the update dialog is shown, with
// the estimated and the measured time told in message boxes.
int UpdateWithDialog(DeviceSession& session, FrameBuffer& frame, std::uint64_t file_size) {
  char text[128];
  std::snprintf(text, sizeof text, "更新大概花费%f秒，请耐心等待",
                static_cast<double>(file_size) / (1024.0 * 1024.0));
  plat::MessageBox(text);
  const std::int64_t started = plat::MonotonicMs();
  std::unique_ptr<ProgressWindow> dialog =
      ProgressWindow::Start({}, ProgressWindow::Kind::kUpdateDialog);
  int rc = kOk;
  std::thread worker = plat::StartOwnedThread([&] { rc = SendUpdate(session, frame); });
  if (!worker.joinable()) {
    dialog.reset();
    return ThreadStartFailed();
  }
  worker.join();
  CloseProgressWindow(dialog);
  std::snprintf(text, sizeof text, "实际用时%f秒",
                static_cast<double>(plat::MonotonicMs() - started) / 1000.0);
  plat::MessageBox(text);
  return rc;
}

// ---------------------------------------------------------- asynchronous

struct UpdatePlan {
  std::shared_ptr<DeviceSession> session;
  std::uint8_t tag = tag::kUpdate;
  std::string file_name;
  std::shared_ptr<ProgressWindow> bar;  // owned by the worker once it runs
};

// The file of an asynchronous update, in its frame: a URL is downloaded (the
// terminal's running operation is ended first), a local file read whole.
int LoadUpdateFrame(DeviceSession& session, const std::string& file_name, FrameBuffer* frame) {
  if (util::IsUrl(file_name)) {
    TellProgressWindow(kProgressHide);
    std::vector<std::uint8_t> bytes;
    if (!util::DownloadToMemory(file_name, bytes) || bytes.empty()) return kErrLocalFile;
    TellProgressWindow(kProgressShow);
    // Whatever the terminal is doing ends before it takes the update.
    static_cast<void>(session.Cancel());
    JsonMessage json;
    json.AddInt("type", 0);
    std::uint8_t* file_at = nullptr;
    if (int rc = transfer_detail::PrepareTransferFrame(json.ToText(), bytes.size(), frame, &file_at);
        rc != kOk)
      return rc;
    std::memcpy(file_at, bytes.data(), bytes.size());
    return kOk;
  }
  const std::optional<int> type = UpdateType(file_name);
  if (!type) return kErrLocalFile;
  std::uint64_t size = 0;
  if (int rc = MeasureTransferFile(session, file_name, &size); rc != kOk) return rc;
  JsonMessage json;
  json.AddInt("type", *type);
  return BuildTransferFrame(json.ToText(), file_name, size, frame);
}

int SendAsyncUpdate(UpdatePlan& plan) {
  DeviceSession& session = *plan.session;
  FrameBuffer frame;
  if (int rc = LoadUpdateFrame(session, plan.file_name, &frame); rc != kOk) return rc;
  // The update holds the link for the whole transfer: other operations are
  // refused as busy instead of writing between its reports.
  ExchangeToken exchange = session.ClaimExchange();
  if (!exchange) return kErrProtocol;
  if (int rc = session.link().PrepareOwnTransfer(); rc != kOk) return rc;
  session.SetHidReading(true);
  const int rc = session.SendBulkFrameWithProgress(plan.tag, frame, kUpdateReportsPerAnswer,
                                                   transfer_detail::ProgressToWindow());
  session.SetHidReading(false);
  return rc;
}

void RunUpdateWorker(UpdatePlan& plan, const UpdateCompletion& done) {
  const int rc = SendAsyncUpdate(plan);
  TellProgressWindow(kProgressClose);
  plan.bar.reset();
  // Given back before the completion, so the host may start the next update
  // from the event.
  plan.session->EndUpdate();
  if (done) done(rc);
}

int StartUpdate(const std::shared_ptr<DeviceSession>& session, std::uint8_t tag,
                std::string_view file_name, int show_progress, UpdateCompletion done) {
  if (!session) return kErrInvalidArg;
  if (!session->TryBeginUpdate()) return kErrProtocol;
  UpdatePlan plan{session, tag, std::string(file_name), nullptr};
  auto give_back = [&session](int rc) {
    session->EndUpdate();
    return rc;
  };
  if (!session->UsbTerminalAttached()) return give_back(kErrUnreachable);
  if (show_progress != 0) {
    plan.bar = ProgressWindow::Start();
    if (!plan.bar) {
      plat::MessageBox("Create thread failed!");
      return give_back(kErrInvalidArg);
    }
  }
  // No prepare: the worker claims the link itself, once the file is ready.
  AsyncOperation<UpdateCompletion> op;
  op.work = [plan = std::move(plan)](ExchangeToken&, const UpdateCompletion& complete) mutable {
    RunUpdateWorker(plan, complete);
  };
  const int rc = RunAsyncOp(*session, std::move(op), std::move(done));
  return rc == kOk ? rc : give_back(rc);
}

}  // namespace

// -------------------------------------------------------------- interactive

int Update(DeviceSession& session) {
  plat::OpenFileDialogOptions options;
  // The drive of the host program: the root of the file system it runs from.
  options.gbk_initial_dir = "/";
  const std::string path = plat::ShowOpenFileDialog(options);
  if (path.empty()) return kErrInvalidArg;

  std::uint64_t size = 0;
  int type = 0;
  if (int rc = CheckUpdateFile(session, path, &size, &type); rc != kOk) return rc;

  ExchangeToken exchange;
  const LinkInfo link = session.CheckLink(exchange);
  if (link.result != kOk) return link.result;

  JsonMessage json;
  json.AddString("pFilename", BaseName(path));
  json.AddInt("format", 0);
  json.AddInt("type", type);
  FrameBuffer frame;
  if (int rc = BuildTransferFrame(json.ToText(), path, size, &frame); rc != kOk) return rc;

  const int mode = session.mode();
  if (mode == 0 || mode == kModeTcp) return UpdateWithWindow(session, frame, type);
  return UpdateWithDialog(session, frame, size);
}

int DoUpdateFile(const std::shared_ptr<DeviceSession>& session, std::string_view file_name,
                 int show_progress, UpdateCompletion done) {
  return StartUpdate(session, tag::kUpdate, file_name, show_progress, std::move(done));
}

int DoUpdateFileEx(const std::shared_ptr<DeviceSession>& session, std::string_view file_name,
                   int show_progress, UpdateCompletion done) {
  return StartUpdate(session, tag::kUpdateEx, file_name, show_progress, std::move(done));
}

}  // namespace kvq::ops
