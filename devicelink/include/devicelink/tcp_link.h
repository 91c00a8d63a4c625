// The network edition's link (mode 1): the terminal's TCP side, over one
// connection that is kept from one exchange to the next.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "devicelink/tcp_endpoint.h"
#include "devicelink/terminal_link.h"

namespace kvq {

class DeviceSession;

class TcpLink final : public TerminalLink {
 public:
  explicit TcpLink(DeviceSession& session) : session_(session) {}

  TcpEndpoint& endpoint() { return tcp_; }
  // Connects to the terminal address of the session's config.ini (a held
  // connection is reused).
  bool Connect();

  int SendFrame(std::uint8_t tag, FrameBuffer& frame) override;
  int SendShortFrame(std::uint8_t tag, FrameBuffer& frame) override;
  int SendBulkFrame(std::uint8_t tag, FrameBuffer& frame) override;
  int SendBulkFrameWithProgress(std::uint8_t tag, FrameBuffer& frame, int reports_per_answer,
                                const TransferProgress& progress) override;
  int SendUpdate(const FrameBuffer& frame, const TransferProgress& progress) override;
  int WriteTag(std::uint8_t tag) override;
  int SendBareTag(std::uint8_t tag) override;

  int ReceiveTag(bool* failed) override;
  int ReceiveFrame(std::uint8_t expected_tag, bool check_crc, bool acknowledge_flow) override;
  int ReceiveSplit(std::uint8_t expected_tag, bool acknowledge_flow) override;
  int ReceiveAnswerTag(std::uint8_t expected, bool* failed) override;

  LinkInfo CheckLink() override;
  int OpenAfresh() override { return 0; }
  int PrepareOwnTransfer() override { return 0; }
  int WriteCancel() override;
  int CancelIdle() override;
  int cancel_grace_ms() const override;
  void Cut() override { tcp_.Close(); }
  bool reading() const override { return tcp_.reading(); }
  ReadDeadline& deadline() override { return tcp_.deadline(); }

  bool answers_each_report() const override { return false; }
  bool sends_in_steps() const override { return false; }
  bool frame_request_names_camera() const override { return true; }
  bool evaluation_answer_checked() const override { return true; }
  std::optional<std::uint8_t> last_reply_tag() const override;

 private:
  [[nodiscard]] int Send(const FrameBuffer& frame);
  // Reads a reply's tag and length: 0 with *length between min_length and
  // the largest reply, otherwise the receive's result code. Without an
  // expected tag (the link check) any tag is taken.
  int ReadReplyHeader(std::optional<std::uint8_t> expected_tag, std::uint32_t min_length,
                      std::uint8_t* tag_read, std::uint32_t* length);
  // The receive buffer for a reply of `length` payload bytes (and its CRC
  // position), its header written: 0, or -10 with the connection dropped
  // when the memory cannot be had.
  int StartReply(std::uint8_t tag, std::uint32_t length);
  // Reads `n` bytes of a reply into `at`; a failed read is logged and frees
  // the receive buffer.
  bool ReadPayload(std::uint8_t* at, std::size_t n);

  DeviceSession& session_;
  TcpEndpoint tcp_;
};

}  // namespace kvq
