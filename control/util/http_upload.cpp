// The multipart form upload of one file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "curl_support.h"
#include "common/file_handle.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "util/http.h"
#include "util/url.h"

namespace kvq::util {
namespace {

// Caps one file read and also sets libcurl's upload buffer, so a read can fill the buffer in one
// go.
constexpr std::size_t kFileChunk = 64 * 1024;

// Streams head, file and tail to the library without holding the file in
// memory. Exactly file_size bytes of the file are sent, since that is what the
// announced length counts; a file that shrinks or fails to read ends the
// transfer with an error.
struct BodyReader {
  // Form and file are borrowed and have to outlive the transfer.
  const UploadForm* form;
  std::FILE* file;
  std::uint64_t file_left;
  std::size_t head_pos = 0;
  std::size_t tail_pos = 0;

  // libcurl's read callback. Each call serves one part only, even if the buffer has room for more;
  // the positions kept here let the next call go on from there. Head, file and tail follow in that
  // order.
  static std::size_t Read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<BodyReader*>(user);
    std::size_t room = size * count;
    const std::string& head = self->form->head;
    const std::string& tail = self->form->tail;
    if (self->head_pos < head.size()) {
      std::size_t n = std::min(room, head.size() - self->head_pos);
      std::memcpy(buffer, head.data() + self->head_pos, n);
      self->head_pos += n;
      return n;
    }
    if (self->file_left != 0) {
      // A file of 150000 bytes with room for 65536 goes out as 65536, 65536 and 18928 bytes.
      std::size_t want = std::min<std::uint64_t>({room, kFileChunk, self->file_left});
      std::size_t got = std::fread(buffer, 1, want, self->file);
      // Returning 0 would tell libcurl that the body is complete, so the missing bytes need an
      // explicit abort.
      if (got == 0) return CURL_READFUNC_ABORT;
      self->file_left -= got;
      return got;
    }
    // Once the tail is used up n is 0, which is the regular end of the body.
    std::size_t n = std::min(room, tail.size() - self->tail_pos);
    std::memcpy(buffer, tail.data() + self->tail_pos, n);
    self->tail_pos += n;
    return n;
  }
};

// Collects the server's answer. The exception must not pass through libcurl's C code; returning 0
// for a non-empty block makes the transfer fail instead.
std::size_t AppendAnswer(char* data, std::size_t size, std::size_t count, void* user) {
  std::size_t n = size * count;
  try {
    static_cast<std::string*>(user)->append(data, n);
    return n;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

std::string_view FileNameOf(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Builds the text around the file's bytes: the head ends with the blank line that closes the file
// part's headers, and the tail begins where the bytes end. Two fixed fields and the caller's data
// travel with the file.
UploadForm MakeUploadForm(std::string_view file_name, std::string_view utf8_data) {
  const std::string b(kUploadBoundary);
  UploadForm form;
  form.head.reserve(512 + file_name.size() + utf8_data.size());
  form.head += "--" + b + "\r\n";
  form.head += "Content-Disposition: form-data; name=\"para1\"\r\n\r\n";
  form.head += "测试内容\r\n";
  form.head += "--" + b + "\r\n";
  form.head += "Content-Disposition: form-data;name=\"para2\"\r\n\r\n";
  form.head.append(utf8_data);
  form.head += "\r\n";
  form.head += "--" + b + "\r\n";
  form.head += "Content-Disposition: form-data; name=\"file\";filename=";
  form.head.append(file_name);
  form.head += ";\r\n";
  form.head += "Content-Type: multipart/form-data\r\n\r\n";
  // The line break belongs to the boundary, not to the file; without it the boundary would run on
  // from the last file byte.
  form.tail += "\r\n--" + b + "\r\n";
  form.tail += "Content-Disposition: form-data; name=\"submitted\"\r\n\r\n";
  form.tail += "hello\r\n";
  // The two extra dashes after the boundary mark the end of the whole form.
  form.tail += "--" + b + "--\r\n";
  return form;
}

UploadResult UploadFile(const UploadRequest& request) {
  UploadResult result;
  FileHandle file(plat::OpenFile(request.gbk_file_path, "rb"));
  std::optional<std::uint64_t> size;
  if (file) size = SizeOfOpenFile(file.get());
  if (!size) {
    plat::MessageBox("Unable to open the file.");
    result.answer = "上传失败";
    return result;
  }

  UploadForm form = MakeUploadForm(FileNameOf(request.gbk_file_path), plat::GbkToUtf8(request.gbk_data));
  BodyReader body{&form, file.get(), *size};
  // Has to equal what BodyReader hands out in total, since it is announced as the content length.
  // Change the form only before this line.
  const std::uint64_t length = form.head.size() + *size + form.tail.size();

  std::optional<std::string> url =
      MakeUrl(request.secure ? "https" : "http", request.server, request.port, request.object);
  if (!url) {
    plat::MessageBox("The URL is invalid");
    return result;
  }
  char error[CURL_ERROR_SIZE];
  EasyHandle curl = NewTransfer(url->c_str(), error);
  if (!curl) {
    plat::MessageBox("The URL is invalid");
    return result;
  }
  HeaderList headers;
  auto add = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    // On failure the old list is still valid and stays owned. On success the returned list
    // contains the old nodes, so ownership is released first; a plain reset would free nodes still
    // in use.
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  add("Content-Type: multipart/form-data; boundary=" + std::string(kUploadBoundary));
  // A header name with nothing after the colon removes the header that libcurl would add by
  // itself.
  add("Expect:");  // send the body at once, as the servers expect
  if (!request.cookie.empty()) add("Cookie: " + std::string(request.cookie));

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps the pointer without copying the list, so headers has to live until the transfer
  // is done.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kFileChunk));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &BodyReader::Read);
  curl_easy_setopt(c, CURLOPT_READDATA, &body);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendAnswer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.answer);

  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    plat::MessageBox(error[0] != '\0' ? error : curl_easy_strerror(code));
    return result;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // libcurl reports success for HTTP error pages too, so the status decides: 200 and 302 pass, 404
  // and 500 do not. Redirects are not followed here.
  result.ok = status < 400;
  return result;
}

}  // namespace kvq::util
