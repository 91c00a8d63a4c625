// The USB link: the terminal's HID side, in 1024-byte reports on the
// session's endpoint (opened afresh for every exchange), on short-lived
// endpoints of its own for the link check, the idle cancel and long sends.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "devicelink/hid_endpoint.h"
#include "devicelink/terminal_link.h"

namespace kvq {

class DeviceSession;

class HidLink final : public TerminalLink {
 public:
  HidLink(DeviceSession& session, plat::HidBus* bus) : session_(session), hid_(bus) {}

  HidEndpoint& endpoint() { return hid_; }
  // Marks the link busy for a transfer that does not go through the
  // receive operations (the file update), so other exchanges get -7.
  void set_busy(bool on) { busy_.store(on); }
  bool busy() const { return busy_.load(); }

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
  int OpenAfresh() override;
  int PrepareOwnTransfer() override;
  int WriteCancel() override;
  int CancelIdle() override;
  int cancel_grace_ms() const override;
  void Cut() override { hid_.Close(); }
  bool reading() const override { return reading_.load() > 0 || busy_.load(); }
  ReadDeadline& deadline() override { return hid_.deadline(); }

  bool answers_each_report() const override { return true; }
  bool sends_in_steps() const override { return true; }
  bool frame_request_names_camera() const override { return false; }
  bool evaluation_answer_checked() const override { return false; }
  std::optional<std::uint8_t> last_reply_tag() const override { return hid_.input_data()[0]; }

 private:
  // Holds the reading flag for the length of a receive.
  class ReadingScope {
   public:
    explicit ReadingScope(HidLink& l) : l_(l) { l_.reading_.fetch_add(1); }
    ~ReadingScope() { l_.reading_.fetch_sub(1); }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

   private:
    HidLink& l_;
  };

  // One report that is the whole answer (a tag alone): the read's code, with
  // *failed set when the read failed (a stop report is an answer).
  int ReadAnswerReport(bool* failed);
  // The frame in 1024-byte reports, one answer read after each.
  [[nodiscard]] int SendReportsWithAnswers(std::uint8_t tag, const FrameBuffer& frame);
  // Copies the first report (in the input buffer) and reads the rest of a
  // reply of `total` bytes into the receive buffer.
  int GatherReports(std::size_t total, bool acknowledge_flow);
  void LogErrorReply(const std::uint8_t* report, bool log_head);

  DeviceSession& session_;
  HidEndpoint hid_;
  std::atomic<int> reading_{0};
  std::atomic<bool> busy_{false};
};

}  // namespace kvq
