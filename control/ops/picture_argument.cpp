#include "picture_argument.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/base64.h"
#include "common/file_io.h"
#include "common/result_codes.h"
#include "ops/info_boards.h"
#include "platform/fs.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::ops::detail {

int ResolvePicture(std::string_view argument, PictureForms forms, std::string* path) {
  if (forms != PictureForms::kUrlOrPath && argument.size() > kMaxPathArgument) {
    std::vector<std::uint8_t> bytes = util::Base64DecodeText(argument);
    *path = TempPicturePath();
    // An empty result still writes the (empty) file; reading it reports it.
    return util::WriteWholeFile(*path, bytes.data(), bytes.size()) ? kOk : kErrLocalFile;
  }
  if (forms != PictureForms::kBase64OrPath && util::IsUrl(argument)) {
    *path = TempPicturePath();
    return util::DownloadToFile(argument, *path) ? kOk : kErrLocalFile;
  }
  *path = std::string(argument);
  return kOk;
}

int LoadPicture(DeviceSession& session, const std::string& path, OpenFailureLog log_open,
                std::string* bytes) {
  const plat::RegularFile opened = plat::OpenRegularFile(path, kMaxPictureBytes);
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
  if (std::fread(bytes->data(), 1, bytes->size(), file.get()) != bytes->size()) {
    if (log_open == OpenFailureLog::kWithPath) session.LogText("打开文件" + path + "错误");
    return kErrLocalFile;
  }
  return kOk;
}

int LoadPictureBase64(DeviceSession& session, const std::string& path, OpenFailureLog log_open,
                      std::string* base64) {
  std::string bytes;
  if (int rc = LoadPicture(session, path, log_open, &bytes); rc != kOk) return rc;
  *base64 = util::Base64Encode(bytes);
  return kOk;
}

int PictureArgumentBase64(DeviceSession& session, std::string_view argument, PictureForms forms,
                          OpenFailureLog log_open, std::string* base64) {
  std::string path;
  if (int rc = ResolvePicture(argument, forms, &path); rc != kOk) return rc;
  return LoadPictureBase64(session, path, log_open, base64);
}

}  // namespace kvq::ops::detail
