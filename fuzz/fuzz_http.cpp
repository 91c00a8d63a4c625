// HTTP responses as the control's transfers take them: URL downloads into
// memory and to a file, and the form upload's answer and status. A loopback
// server answers every request with the fuzzer's bytes and closes; the
// process's proxy is that server too, so a redirect to any address comes
// back to it. A selector byte picks the transfer and whether the bytes are
// sent raw or as the body of a well-formed response, whose body must then
// arrive exactly.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "fuzz_input.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "util/http.h"

using namespace kvq;

namespace {

constexpr int kRequestWaitMs = 2000;

class Server {
 public:
  Server() {
    if (!listener_.Listen("127.0.0.1", 0)) std::abort();
    thread_ = std::thread([this] { Run(); });
  }
  std::uint16_t port() const { return listener_.Port(); }
  void SetResponse(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = std::move(bytes);
  }

 private:
  void Run() {
    for (;;) {
      std::unique_ptr<plat::TcpStream> client = listener_.Accept();
      if (!client) continue;
      std::string response;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        response = response_;
      }
      Answer(*client, response);
    }
  }

  // Reads the request (its body too, so that closing does not reset the
  // connection under the answer), answers, closes.
  static void Answer(plat::TcpStream& client, const std::string& response) {
    std::string request;
    std::size_t end = std::string::npos;
    char buf[16384];
    while ((end = request.find("\r\n\r\n")) == std::string::npos) {
      bool timed_out = false;
      const std::size_t n = client.ReadSomeWithin(buf, sizeof buf, kRequestWaitMs, &timed_out);
      if (n == 0) return;
      request.append(buf, n);
    }
    std::size_t body = 0;
    const std::size_t at = request.find("Content-Length: ");
    if (at != std::string::npos && at < end) body = std::strtoull(request.c_str() + at + 16, nullptr, 10);
    std::size_t have = request.size() - end - 4;
    while (have < body) {
      bool timed_out = false;
      const std::size_t n = client.ReadSomeWithin(buf, sizeof buf, kRequestWaitMs, &timed_out);
      if (n == 0) return;
      have += n;
    }
    (void)client.SendAll(response.data(), response.size());
    client.Close();
  }

  plat::TcpListener listener_;
  std::mutex mutex_;
  std::string response_;
  std::thread thread_;
};

std::string Scratch(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

struct Setup {
  Server server;
  std::string base;
  std::string upload_file = Scratch("upload.bin");
  std::string download_file = Scratch("download.bin");
  Setup() {
    base = "http://127.0.0.1:" + std::to_string(server.port());
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
      plat::SetEnv(name, base);
    }
    plat::SetEnv("NO_PROXY", "");
    plat::SetEnv("no_proxy", "");
    const std::string file = "upload";
    if (!util::WriteWholeFile(upload_file, file.data(), file.size())) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup();  // the server runs for the process's life
  fuzz::FuzzInput in(data, size);
  const std::uint8_t choice = in.Byte();
  const bool formed = (choice & 0x80) != 0;
  const std::string body(in.Rest());
  int status = 200;
  if (formed) {
    const int statuses[] = {200, 201, 204, 400, 404, 500};
    status = statuses[(choice >> 3) % 6];
    const bool no_body = status == 204;
    setup->server.SetResponse("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                              std::to_string(no_body ? 0 : body.size()) + "\r\nConnection: close\r\n\r\n" +
                              (no_body ? std::string() : body));
  } else {
    setup->server.SetResponse(body);
  }
  const std::string expected = formed && status != 204 ? body : std::string();

  switch (choice % 3) {
    case 0: {
      std::vector<std::uint8_t> bytes;
      const bool ok = util::DownloadToMemory(setup->base + "/doc.pdf", bytes);
      if (formed && (!ok || std::string(bytes.begin(), bytes.end()) != expected)) std::abort();
      break;
    }
    case 1: {
      plat::RemoveFile(setup->download_file);
      const bool ok = util::DownloadToFile(setup->base + "/doc.pdf", setup->download_file);
      if (formed) {
        // The file is read whole; an empty one reads as nothing.
        const std::optional<std::vector<std::uint8_t>> got = util::ReadWholeFile(setup->download_file);
        const std::string text = got ? std::string(got->begin(), got->end()) : std::string();
        if (!ok || !plat::FileExists(setup->download_file) || text != expected) std::abort();
      }
      break;
    }
    default: {
      util::UploadRequest request;
      request.gbk_file_path = setup->upload_file;
      request.server = "127.0.0.1";
      request.port = setup->server.port();
      request.object = "/upload";
      request.gbk_data = "SGH";
      const util::UploadResult result = util::UploadFile(request);
      if (formed && (result.ok != (status < 400) || result.answer != expected)) std::abort();
      break;
    }
  }
  return 0;
}
