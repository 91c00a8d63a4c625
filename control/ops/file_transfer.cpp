// Files on the terminal: upload (tag 13), delete (tag 14) and list (tag 15),
// and the pieces the updates share (names, the two-item payload).
#include "ops/file_transfer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "common/base64.h"
#include "common/file_io.h"
#include "common/result_codes.h"
#include "local_file.h"
#include "devicelink/json_message.h"
#include "devicelink/payload_items.h"
#include "file_transfer_internal.h"
#include "json_request.h"
#include "ops/progress_window.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "util/file_utils.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::ops {
namespace {

// Longer than this, an upload's FileName is Base64 data; of exactly this
// length a URL or a path announced as a picture; shorter, a path that names
// its format.
constexpr std::size_t kMaxNameArgument = 1024;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Reads exactly `n` bytes of an open file into `to`, in pieces the C library
// handles well.
bool ReadInto(std::FILE* f, std::uint8_t* to, std::uint64_t n) {
  while (n > 0) {
    const std::size_t want = n > (1u << 20) ? (1u << 20) : static_cast<std::size_t>(n);
    if (std::fread(to, 1, want, f) != want) return false;
    to += want;
    n -= want;
  }
  return true;
}

// The reply to the list request began with another tag than the list's (the
// terminal's error reply, for example): the terminal has no list to give.
bool ListReplyHadOtherTag(DeviceSession& session) {
  const std::optional<std::uint8_t> t = session.link().last_reply_tag();
  return t && *t != tag::kFileList;
}

}  // namespace

// ------------------------------------------------------------------ names

std::optional<int> UploadFormat(std::string_view file_name) {
  if (Contains(file_name, ".jpg") || Contains(file_name, ".png")) return 0;
  if (Contains(file_name, ".mp4") || Contains(file_name, ".MP4")) return 2;
  return std::nullopt;
}

std::optional<int> UpdateType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, int>, 4> kTypes = {
      {{".apk", 0}, {".zip", 1}, {".sys", 2}, {".bin", 3}}};
  std::optional<int> type;
  for (const auto& [extension, value] : kTypes) {
    if (Contains(path, extension)) type = value;
  }
  return type;
}

bool UpdateRestartsTerminal(int type) { return type == 0 || type == 2; }

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string UploadTempPath() { return util::TempFilePath(BoundTerminalIndex(), ".jpg"); }

UploadArg::UploadArg(std::string_view text) : state_(std::make_shared<State>()) {
  state_->text = text;
}

int UploadArg::Load(DeviceSession& session) {
  if (state_->result) return *state_->result;
  State& st = *state_;
  auto loaded = [&]() -> int {
    if (st.text.size() > kMaxNameArgument) {
      st.name = BaseName(UploadTempPath());
      // Text that is not Base64 cannot be a file.
      std::optional<std::vector<std::uint8_t>> bytes = util::Base64DecodeStrict(st.text);
      if (!bytes) return kErrLocalFile;
      st.bytes = std::move(*bytes);
    } else if (st.text.size() == kMaxNameArgument && util::IsUrl(st.text)) {
      st.name = BaseName(UploadTempPath());
      if (!util::DownloadToMemory(st.text, st.bytes)) return kErrLocalFile;
    } else {
      if (st.text.size() < kMaxNameArgument) {
        const std::optional<int> format = UploadFormat(st.text);
        if (!format) return kErrInvalidArg;
        st.format = *format;
      }
      st.name = BaseName(st.text);
      return detail::ReadLocalFile(session, st.text, &st.bytes);
    }
    if (st.bytes.empty()) {
      session.LogText("文件为空");
      return kErrLocalFile;
    }
    return kOk;
  };
  st.result = loaded();
  if (*st.result != kOk) std::vector<std::uint8_t>().swap(st.bytes);
  return *st.result;
}

// --------------------------------------------------------------- payloads

int MeasureTransferFile(DeviceSession& session, const std::string& gbk_path, std::uint64_t* size) {
  std::FILE* f = plat::OpenFile(gbk_path, "rb");
  if (f == nullptr) return kErrLocalFile;
  std::fclose(f);
  const std::optional<std::uint64_t> n = plat::FileSize(gbk_path);
  if (!n) return kErrLocalFile;
  if (*n == 0) {
    session.LogText("文件为空");
    return kErrLocalFile;
  }
  *size = *n;
  return kOk;
}

int BuildTransferFrame(std::string_view json, const std::string& gbk_file_path,
                       std::uint64_t file_size, FrameBuffer* frame) {
  std::uint8_t* file_at = nullptr;
  if (int rc = transfer_detail::PrepareTransferFrame(json, file_size, frame, &file_at); rc != kOk)
    return rc;
  std::FILE* f = plat::OpenFile(gbk_file_path, "rb");
  if (f == nullptr) return kErrLocalFile;
  const bool whole = ReadInto(f, file_at, file_size);
  std::fclose(f);
  return whole ? kOk : kErrLocalFile;
}

namespace transfer_detail {

int PrepareTransferFrame(std::string_view json, std::uint64_t file_size, FrameBuffer* frame,
                         std::uint8_t** file_at) {
  const std::optional<std::size_t> size = SignRequestSize(json.size(), file_size);
  if (!size || !frame->Reset(*size, /*with_crc=*/false)) return kErrLocalFile;
  *file_at = PutTransferRequestHead(frame->payload(), json, static_cast<std::uint32_t>(file_size));
  return kOk;
}

void TellProgressWindow(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (const plat::WindowHandle bar = plat::FindWindow(kProgressTitle); bar != 0)
    plat::SendMessage(bar, message, wparam, lparam);
}

TransferProgress ProgressToWindow() {
  // The window shows whole percents. A sent message waits for the window's
  // thread, which per report would halve the transfer rate, so a window hears
  // only positions that move its bar, and always the last one.
  struct Told {
    plat::WindowHandle bar = 0;
    long long percent = -1;
  };
  return [told = std::make_shared<Told>()](std::size_t position, std::size_t whole) {
    const plat::WindowHandle bar = plat::FindWindow(kProgressTitle);
    if (bar == 0) return;
    const long long percent = static_cast<long long>(position) * 100 / static_cast<long long>(whole);
    if (bar != told->bar || percent != told->percent || position == whole) {
      plat::SendMessage(bar, kProgressPosition, static_cast<std::uintptr_t>(position),
                        static_cast<std::intptr_t>(whole));
      told->bar = bar;
      told->percent = percent;
    }
  };
}

void CloseProgressWindow(std::unique_ptr<ProgressWindow>& bar) {
  if (!bar) return;
  // The last position stays on the screen for a moment before the window goes.
  plat::SleepMs(kProgressCloseDelayMs);
  TellProgressWindow(kProgressClose);
  bar.reset();
}

}  // namespace transfer_detail

// ---------------------------------------------------------------- upload

int FileUpload(DeviceSession& session, UploadArg file_name) {
  if (file_name.text().empty()) return kErrInvalidArg;
  ExchangeToken exchange;
  const LinkInfo link = session.CheckLink(exchange);
  if (link.result != kOk) return link.result;

  if (int rc = file_name.Load(session); rc != kOk) return rc;
  if (int rc = session.link().PrepareOwnTransfer(); rc != kOk) return rc;

  JsonMessage json;
  json.AddString("pFilename", file_name.name());
  json.AddInt("format", file_name.format());
  json.AddInt("type", 0);
  FrameBuffer frame;
  std::uint8_t* file_at = nullptr;
  if (int rc = transfer_detail::PrepareTransferFrame(json.ToText(), file_name.bytes().size(),
                                                     &frame, &file_at);
      rc != kOk)
    return rc;
  std::memcpy(file_at, file_name.bytes().data(), file_name.bytes().size());

  std::unique_ptr<ProgressWindow> bar;
  if (session.link().sends_in_steps() && frame.payload_size() > kUploadWindowPayload) {
    bar = ProgressWindow::Start();
    // The transfer does not depend on the window.
    if (!bar) plat::MessageBox("Create thread failed!");
  }
  const int rc = session.SendBulkFrameWithProgress(tag::kFileUpload, frame, 1,
                                                   transfer_detail::ProgressToWindow());
  transfer_detail::CloseProgressWindow(bar);
  return rc;
}

// ---------------------------------------------------------------- delete

int FileDelete(DeviceSession& session, std::string_view file_name) {
  if (file_name.empty()) return kErrInvalidArg;
  ExchangeToken exchange;
  if (int rc = session.OpenExchange(exchange); rc != kOk) return rc;

  JsonMessage json;
  json.AddString("FileName", file_name);
  if (int rc = detail::SendJsonFrame(session, tag::kFileDelete, json); rc != kOk) return rc;
  // Over USB the frame's report answers were the answer.
  if (session.link().answers_each_report()) return kOk;
  return session.ReceiveTag() == tag::kFileDelete ? kOk : kErrProtocol;
}

// ------------------------------------------------------------------ list

FileListResult GetFileList(DeviceSession& session) {
  FileListResult out;
  ExchangeToken exchange;
  if (out.code = session.OpenExchange(exchange); out.code != kOk) return out;
  if (out.code = session.SendBareTag(tag::kFileList); out.code != kOk) return out;

  const int rc = session.ReceiveFrame(tag::kFileList, /*check_crc=*/true, /*acknowledge_flow=*/false);
  if (rc == kErrProtocol && ListReplyHadOtherTag(session)) {
    out.code = kOk;  // an empty list
    return out;
  }
  if (rc != kOk) {
    out.code = rc;
    return out;
  }
  if (session.reply_length() >= kFileListLimit) {
    out.code = kErrBadData;
    return out;
  }
  const char* text = session.reply_payload();
  out.text.assign(text, strnlen(text, session.reply_length()));
  return out;
}

}  // namespace kvq::ops
