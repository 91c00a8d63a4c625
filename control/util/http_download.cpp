// URL downloads to a file and into memory.
#include <atomic>
#include <cstdio>
#include <functional>
#include <new>

#include "curl_support.h"
#include "common/file_handle.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "util/http.h"

namespace kvq::util {
namespace {

constexpr const char* kLimitsSection = "网络下载";
constexpr const char* kTotalKey = "总超时毫秒";
constexpr const char* kBytesKey = "最大字节数";

// Set once by a host at start-up, read by every download thread.
std::atomic<std::int64_t> g_total_ms{DownloadLimits{}.total_ms};
std::atomic<std::uint64_t> g_max_bytes{DownloadLimits{}.max_bytes};

using Sink = std::function<bool(const char* data, std::size_t n)>;

std::size_t WriteToSink(char* data, std::size_t size, std::size_t count, void* user) {
  std::size_t n = size * count;
  auto* sink = static_cast<Sink*>(user);
  try {
    return (*sink)(data, n) ? n : 0;  // anything else than n ends the transfer
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Runs the transfer within the current limits; the sink sees the final body
// only (redirect bodies are skipped by the library).
bool Fetch(std::string_view url, const Sink& sink) {
  std::string address(url);
  if (address.empty() || address.find('\0') != std::string::npos) return false;
  const DownloadLimits limits = CurrentDownloadLimits();
  char error[CURL_ERROR_SIZE];
  EasyHandle curl = NewTransfer(address.c_str(), error);
  if (!curl) return false;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_ms));
  // Refused at once when the server announces a larger body; one that does
  // not is counted as it arrives.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  std::uint64_t received = 0;
  Sink counted = [&](const char* data, std::size_t n) {
    received += n;
    return received <= limits.max_bytes && sink(data, n);
  };
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteToSink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &counted);
  return curl_easy_perform(c) == CURLE_OK;
}

}  // namespace

void SetDownloadLimits(const DownloadLimits& limits) {
  const DownloadLimits defaults;
  g_total_ms = limits.total_ms > 0 ? limits.total_ms : defaults.total_ms;
  g_max_bytes = limits.max_bytes > 0 ? limits.max_bytes : defaults.max_bytes;
}

DownloadLimits CurrentDownloadLimits() { return {g_total_ms.load(), g_max_bytes.load()}; }

DownloadLimits ReadDownloadLimits(std::string_view ini_path) {
  DownloadLimits limits;
  const int total = plat::GetProfileInt(kLimitsSection, kTotalKey, 0, ini_path);
  if (total > 0) limits.total_ms = total;
  // Read as text: a cap may be larger than an int.
  const std::string bytes = plat::GetProfileString(kLimitsSection, kBytesKey, "", 32, ini_path);
  std::uint64_t value = 0;
  bool digits = !bytes.empty();
  for (char ch : bytes) {
    if (ch < '0' || ch > '9' || value > (UINT64_MAX - 9) / 10) {
      digits = false;
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (digits && value > 0) limits.max_bytes = value;
  return limits;
}

bool DownloadToFile(std::string_view url, std::string_view gbk_path) {
  FileHandle file;
  bool open_failed = false;
  auto open = [&] {
    if (!file && !open_failed) {
      file = FileHandle(plat::OpenFile(gbk_path, "wb"));
      open_failed = !file;
    }
    return static_cast<bool>(file);
  };
  bool ok = Fetch(url, [&](const char* data, std::size_t n) {
    return open() && std::fwrite(data, 1, n, file.get()) == n;
  });
  // An empty body still gives an (empty) file.
  if (ok && !open()) ok = false;
  const bool written = static_cast<bool>(file);
  ok = file.Close() && ok;
  if (!ok && written) plat::RemoveFile(gbk_path);
  return ok;
}

bool DownloadToMemory(std::string_view url, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  return Fetch(url, [&](const char* data, std::size_t n) {
    bytes.insert(bytes.end(), data, data + n);
    return true;
  });
}

}  // namespace kvq::util
