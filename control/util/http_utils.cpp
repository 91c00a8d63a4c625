/*
 * Entry points for downloading a file and for uploading a list of files whose paths are joined by
 * bars. Both upload functions split the list and send one request per file, in order, stopping at
 * the first failure. One takes a whole URL and returns a number; the other takes the address in
 * parts and returns the servers' answers joined by bars.
 */
#include "util/http_utils.h"

#include <optional>

#include "common/result_codes.h"
#include "platform/ui.h"
#include "util/busy_window.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::util {
// "a|b" gives two paths and an empty text gives one empty path, so the result has at least one
// entry. The views point into the caller's text.
std::vector<std::string_view> SplitFileList(std::string_view joined) {
  std::vector<std::string_view> paths;
  for (;;) {
    std::size_t bar = joined.find('|');
    paths.push_back(joined.substr(0, bar));
    if (bar == std::string_view::npos) return paths;
    joined.remove_prefix(bar + 1);
  }
}

int HttpDownloadFile(std::string_view url, std::string_view gbk_file_name) {
  if (url.empty() || gbk_file_name.empty()) return kErrInvalidArg;
  return DownloadToFile(url, gbk_file_name) ? 0 : kErrLocalFile;
}

// Returns -1 when the URL cannot be parsed, 1 when each file went through and 0 after the first
// failure.
int HttpFileUpload(std::string_view gbk_file_names, std::string_view url) {
  std::optional<UrlParts> target = ParseUrl(url);
  if (!target) return -1;
  BusyWindow busy;
  bool ok = false;
  for (std::string_view path : SplitFileList(gbk_file_names)) {
    UploadRequest request;
    request.gbk_file_path = path;
    request.server = target->server;
    request.port = target->port;
    request.object = target->object;
    request.secure = target->scheme == "https";
    request.gbk_data = "SGH";
    ok = UploadFile(request).ok;
    if (!ok) break;
  }
  return ok ? 1 : 0;
}

std::string sUpLoadImageEx3(std::string_view gbk_file_names, std::string_view server_name, int port,
                            std::string_view object_name, std::string_view gbk_upload_data,
                            int wait_ui, int result_ui,
                            const std::function<void(const std::string&)>& on_after) {
  std::string answers;
  bool ok = false;
  {
    // The enclosing block ends this window before on_after runs, while the result message still
    // appears within it.
    BusyWindow busy(wait_ui != 0);
    bool first = true;
    for (std::string_view path : SplitFileList(gbk_file_names)) {
      UploadRequest request;
      request.gbk_file_path = path;
      request.server = server_name;
      request.port = port;
      request.object = object_name;
      request.gbk_data = gbk_upload_data;
      UploadResult result = UploadFile(request);
      if (!first) answers += '|';
      // Added before the check, so the answer of a failed upload is the last one in the list.
      answers += result.answer;
      first = false;
      ok = result.ok;
      if (!ok) break;
    }
    if (result_ui != 0) {
      plat::MessageBox(ok ? "上传成功" : "上传失败", "错误信息", ok ? plat::kMbIconInformation : plat::kMbIconError);
    }
  }
  if (on_after) on_after(answers);
  return answers;
}

}  // namespace kvq::util
