// A TCP connection from the PC.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "link.h"
#include "platform/net.h"

namespace kvq::sim::detail {

class TcpLink : public Link {
 public:
  TcpLink(Core& core, int id, std::unique_ptr<plat::TcpStream> stream);
  ~TcpLink() override;

  bool Write(const std::uint8_t* data, std::size_t n, bool flow_ack) override;
  bool WriteReport(const std::uint8_t*, std::size_t) override { return false; }
  void DropAfter(std::size_t bytes) override;
  void CloseNow() override;

 protected:
  void ReaderLoop() override;
  void Unblock() override;

 private:
  // Reads exactly n bytes (recording them as they arrive). False on close.
  bool Read(std::uint8_t* out, std::size_t n);
  bool ReadAppend(std::vector<std::uint8_t>& out, std::size_t n);
  bool ReadFrame(std::uint8_t tag, const TagProfile& profile, Request& request);

  std::unique_ptr<plat::TcpStream> stream_;
  std::mutex write_mu_;
  std::optional<std::size_t> drop_budget_;  // guarded by write_mu_
  // Reader-only buffer of bytes read but not yet consumed.
  std::vector<std::uint8_t> buffer_;
  std::size_t buffer_pos_ = 0;  // next unread byte of buffer_
  std::size_t buffer_end_ = 0;  // end of the received bytes in buffer_
};

}  // namespace kvq::sim::detail
