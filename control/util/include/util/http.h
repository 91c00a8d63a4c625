// HTTP transfers of the control: URL downloads and the multipart form upload
// of one file. Everything blocks the calling thread until the transfer ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::util {

// Caps on every download of the process, besides the end of a transfer that
// stalls for a minute: a server that drips its answer or sends without end
// would otherwise hold the caller (and whatever waits for it) as long as it
// likes. A download over either cap fails.
struct DownloadLimits {
  std::int64_t total_ms = 60000;         // the whole transfer, redirects included
  std::uint64_t max_bytes = 64u << 20;   // the body; as large as the longest message
};
// The limits of every later download (a host sets them once from its
// config.ini); the defaults until then.
void SetDownloadLimits(const DownloadLimits& limits);
DownloadLimits CurrentDownloadLimits();
// The limits in section [网络下载] of config.ini at `ini_path`: 总超时毫秒 and
// 最大字节数; a missing or non-positive value keeps its default.
DownloadLimits ReadDownloadLimits(std::string_view ini_path);

// Downloads follow redirects (to http and https only), write nothing to any
// cache and do not look at the HTTP status: whatever body the server sends
// (an error page too) is the result. The target file is created or truncated
// only once the server has answered; a transfer that breaks off (over a cap
// too) removes what it had written, so no part of a body is left behind.
bool DownloadToFile(std::string_view url, std::string_view gbk_path);
bool DownloadToMemory(std::string_view url, std::vector<std::uint8_t>& bytes);

// The upload form around the file's bytes (boundary, part headers and texts
// exactly as the receiving servers expect them).
inline constexpr std::string_view kUploadBoundary = "---------------------------7b4a6d158c9";
struct UploadForm {
  std::string head;  // everything before the file's bytes
  std::string tail;  // everything after them
};
// file_name and utf8_data go in as they are, without quoting or escaping.
UploadForm MakeUploadForm(std::string_view file_name, std::string_view utf8_data);
// The part of a path after its last '\' or '/'.
std::string_view FileNameOf(std::string_view path);

struct UploadRequest {
  std::string_view gbk_file_path;
  std::string_view server;
  int port = 80;             // 0: the scheme's default
  std::string_view object;   // path and query on the server
  bool secure = false;       // HTTPS
  std::string_view gbk_data; // the form text, sent as UTF-8
  std::string_view cookie;   // sent as "Cookie: " when not empty
};

struct UploadResult {
  bool ok = false;
  std::string answer;  // the server's answer as received
};

// Uploads one file as a POST of the multipart form. A file that cannot be
// opened shows "Unable to open the file." and answers "上传失败"; a transfer
// error shows its text in a message box. An answer with an HTTP error status
// (400 and above) is a failed upload; its text is still returned.
UploadResult UploadFile(const UploadRequest& request);

}  // namespace kvq::util
