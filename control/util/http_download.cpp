// URL downloads to a file and into memory.
#include <cstdio>
#include <functional>
#include <new>

#include "curl_support.h"
#include "common/file_handle.h"
#include "platform/fs.h"
#include "util/http.h"

namespace kvq::util {
namespace {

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

// Runs the transfer; the sink sees the final body only (redirect bodies are
// skipped by the library).
bool Fetch(std::string_view url, Sink sink) {
  std::string address(url);
  if (address.empty() || address.find('\0') != std::string::npos) return false;
  char error[CURL_ERROR_SIZE];
  EasyHandle curl = NewTransfer(address.c_str(), error);
  if (!curl) return false;
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &WriteToSink);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  return curl_easy_perform(curl.get()) == CURLE_OK;
}

}  // namespace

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
  return file.Close() && ok;
}

bool DownloadToMemory(std::string_view url, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  return Fetch(url, [&](const char* data, std::size_t n) {
    bytes.insert(bytes.end(), data, data + n);
    return true;
  });
}

}  // namespace kvq::util
