// A web server on loopback (port 0) for tests that download a picture.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/net.h"

namespace kvq::testsupport {

// A web server on loopback that answers every GET with `body`.
class PhotoServer {
 public:
  explicit PhotoServer(std::string body) : body_(std::move(body)) {
    EXPECT_TRUE(listener_.Listen("127.0.0.1", 0));
    thread_ = std::thread([this] {
      // Connections are served one at a time, and a null from Accept is the only way out of this
      // loop.
      while (std::unique_ptr<plat::TcpStream> conn = listener_.Accept()) {
        std::string request;
        char buf[512];
        // The blank line that ends the headers may arrive split over two reads, so the search runs
        // over everything received so far. A read of 0 bytes ends the wait, and the reply is still
        // sent.
        while (request.find("\r\n\r\n") == std::string::npos) {
          std::size_t n = conn->ReadSome(buf, sizeof buf);
          if (n == 0) break;
          request.append(buf, n);
        }
        // Counted before the reply goes out, so a client that has the picture in hand finds its
        // request already in requests().
        ++requests_;
        std::string head = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                           std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
        conn->SendAll(head.data(), head.size());
        conn->SendAll(body_.data(), body_.size());
        conn->Close();
      }
    });
  }
  ~PhotoServer() {
    // The close has to come before the join: it is what makes Accept give up, and the thread would
    // otherwise never finish.
    listener_.Close();
    thread_.join();
  }
  std::string Url(const std::string& object) const {
    return "http://127.0.0.1:" + std::to_string(listener_.Port()) + object;
  }
  int requests() const { return requests_.load(); }

 private:
  std::string body_;
  plat::TcpListener listener_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace kvq::testsupport
