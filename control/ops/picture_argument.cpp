/*
 * Turns a picture argument into bytes or Base64 text. The rule's forms decide which readings are
 * tried: Base64 data first, then a URL, and a file path as the last resort. The three ways share
 * the size limit and the codes for an empty or oversized picture. PictureArg puts a cache on top,
 * so that the work is done once per argument.
 */
#include "picture_argument.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/base64.h"
#include "common/result_codes.h"
#include "ops/info_boards.h"
#include "platform/fs.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::ops::detail {
namespace {

// Base64 is told from a path by length alone: a text longer than kMaxPathArgument is data if the
// forms allow it. This test runs before the one for URLs, so under kBase64UrlOrPath a URL of that
// length is decoded, too.
bool TakesBase64(PictureForms forms, std::string_view argument) {
  return (forms == PictureForms::kBase64UrlOrPath || forms == PictureForms::kBase64OrPath) &&
         argument.size() > kMaxPathArgument;
}

bool TakesUrl(PictureForms forms, std::string_view argument) {
  return (forms == PictureForms::kBase64UrlOrPath || forms == PictureForms::kUrlOrPath) &&
         util::IsUrl(argument);
}

// The checks LoadPicture makes of a file, for bytes that never were one.
int CheckPictureBytes(DeviceSession& session, const std::string& bytes) {
  if (bytes.empty()) {
    session.LogText("文件为空");
    return kErrLocalFile;
  }
  return bytes.size() > kMaxPictureBytes ? kErrInvalidArg : kOk;
}

}  // namespace

int LoadPicture(DeviceSession& session, const std::string& path, OpenFailureLog log_open,
                std::string* bytes) {
  const plat::RegularFile opened = plat::OpenRegularFile(path, kMaxPictureBytes);
  // Tested before the null check below, which would otherwise report an oversized file as
  // kErrLocalFile.
  if (opened.refusal == plat::FileRefusal::kTooLarge) return kErrInvalidArg;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened.file, &std::fclose);
  if (!file) {  // not opened, or not a regular file (a FIFO, a directory)
    if (log_open == OpenFailureLog::kWithPath) session.LogText("打开文件" + path + "错误");
    return kErrLocalFile;
  }
  if (opened.size == 0) {
    session.LogText("文件为空");
    return kErrLocalFile;
  }

  bytes->assign(static_cast<std::size_t>(opened.size), '\0');
  // A short read is a failure and logs the same line as a failed open; the caller's bytes are then
  // partly filled and not to be used.
  if (std::fread(bytes->data(), 1, bytes->size(), file.get()) != bytes->size()) {
    if (log_open == OpenFailureLog::kWithPath) session.LogText("打开文件" + path + "错误");
    return kErrLocalFile;
  }
  return kOk;
}

int LoadPictureBase64(DeviceSession& session, const std::string& path, OpenFailureLog log_open,
                      std::string* base64) {
  std::string bytes;
  // base64 is written after a successful load, so it keeps its old content on failure.
  if (int rc = LoadPicture(session, path, log_open, &bytes); rc != kOk) return rc;
  *base64 = util::Base64Encode(bytes);
  return kOk;
}

int LoadPictureArgument(DeviceSession& session, std::string_view argument, PictureRule rule,
                        std::string* bytes) {
  if (TakesBase64(rule.forms, argument)) {
    const std::vector<std::uint8_t> decoded = util::Base64DecodeText(argument);
    bytes->assign(decoded.begin(), decoded.end());
    return CheckPictureBytes(session, *bytes);
  }
  if (TakesUrl(rule.forms, argument)) {
    std::vector<std::uint8_t> downloaded;
    if (!util::DownloadToMemory(argument, downloaded)) return kErrLocalFile;
    bytes->assign(downloaded.begin(), downloaded.end());
    return CheckPictureBytes(session, *bytes);
  }
  return LoadPicture(session, std::string(argument), rule.log, bytes);
}

int PictureArgumentBase64(DeviceSession& session, std::string_view argument, PictureRule rule,
                          std::string* base64) {
  std::string bytes;
  if (int rc = LoadPictureArgument(session, argument, rule, &bytes); rc != kOk) return rc;
  *base64 = util::Base64Encode(bytes);
  return kOk;
}

}  // namespace kvq::ops::detail

namespace kvq::ops {

PictureArg::PictureArg(std::string_view text) : state_(std::make_shared<State>()) {
  state_->text = text;
}

// Loads on the first call and keeps the outcome in state_, failures included: a second call
// returns the same code without reading or downloading again, even if it passes another rule.
int PictureArg::Load(DeviceSession& session, PictureRule rule) {
  if (!state_->result)
    state_->result = detail::PictureArgumentBase64(session, state_->text, rule, &state_->base64);
  return *state_->result;
}

}  // namespace kvq::ops
