// The one device-link object of a control (or of the device library): link
// mode, both endpoints, the receive buffer, the transaction log and the
// per-session operation settings. Terminal operations take a DeviceSession and
// completion callbacks and know nothing of who hosts them.
//
// Ownership: hosts keep the session in a std::shared_ptr and every worker
// holds its own copy, so nothing a worker touches dangles when the host goes
// away; Abort() makes blocked reads return so workers end promptly.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/hid_endpoint.h"
#include "devicelink/packet.h"
#include "devicelink/tcp_endpoint.h"
#include "devicelink/transaction_log.h"

namespace kvq {

inline constexpr int kModeTcp = 1;  // any other value: USB HID

struct LinkInfo {
  int result = 0;
  bool IsBusiness = false;
  std::string deviceSerial;
  std::string versionNbr;
  std::string model;
  std::string produce;
  int CameraStatus = 0;   // USB HID only
  int isSaveVideo = 0;    // USB HID only
  int isOpenCamera = 0;   // USB HID only
};

// Settings every operation of the session may read; initial values as the
// terminal expects them. Guarded by the session's settings mutex.
struct SessionSettings {
  int LineWidth = 5;
  int SignSetting = 0;
  int IsSnap = 0;
  int SignOption = 0;
  std::string photoAttributes;
  std::string AllSignPeople;
  // Signing settings that every signing request carries (see control/ops/signature.h).
  int SignImgType = 0;
  int FPWidth = 0;
  int SignWidth = 0;
  std::string FPLocation;
  std::string SignBoard;
  int Offset = 0;
  int SignNum = 0;
  int SignType = 0;
  std::string SignVoiceStr;
  int jsonType = 0;       // 1 for the one extended request that asked for it
  int score = 80;        // face comparison threshold
  int idImageSetting = 0;  // set to 205 by the control at creation
};

class DeviceSession {
 public:
  // nullptr: the process's default HID bus.
  explicit DeviceSession(plat::HidBus* bus = nullptr);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // --- link mode and configuration
  int mode() const { return mode_.load(); }
  void set_mode(int mode) { mode_.store(mode); }
  bool is_tcp() const { return mode() == kModeTcp; }
  std::string config_path() const;
  void set_config_path(std::string gbk_path);

  TransactionLog& log() { return log_; }
  void LogText(std::string_view gbk_text) { log_.Text(gbk_text); }
  void LogBytes(const void* bytes, std::size_t n) { log_.Bytes(bytes, n); }

  TcpEndpoint& tcp() { return tcp_; }
  HidEndpoint& hid() { return hid_; }
  plat::HidBus* hid_bus() const { return bus_; }

  // --- link check and cancel
  LinkInfo CheckLink();
  int Cancel();
  // Is a worker blocked waiting for the terminal on the current transport?
  bool IsReading() const;

  // --- link operations (0, 27 or a negative code)
  int SendFrame(std::uint8_t tag, FrameBuffer& frame);       // checked
  int SendShortFrame(std::uint8_t tag, FrameBuffer& frame);  // checked, one write
  int SendBulkFrame(std::uint8_t tag, FrameBuffer& frame);   // no CRC
  int SendBulkFrameWithProgress(std::uint8_t tag, FrameBuffer& frame, int reports_per_answer);
  int SendBareTag(std::uint8_t tag);
  int ReceiveTag();
  int ReceiveFrame(std::uint8_t expected_tag, bool check_crc, bool acknowledge_flow);
  int ReceiveSplitReply(std::uint8_t expected_tag, bool acknowledge_flow);

  // --- the receive buffer: the last reply exactly as it arrived (tag, length,
  // payload; after a CRC check the two CRC bytes are zero, so the payload is
  // NUL-terminated). Valid until the next receive.
  const std::uint8_t* reply() const { return reply_.data(); }
  std::size_t reply_size() const { return reply_.size(); }
  const char* reply_payload() const {
    return reinterpret_cast<const char*>(reply_.data() + kHeaderSize);
  }
  std::uint32_t reply_length() const { return reply_length_; }          // L, or N of a split reply
  std::uint32_t reply_second_length() const { return reply_second_length_; }  // M of a split reply
  // Takes the receive buffer (avoids copying multi-MB replies).
  std::vector<std::uint8_t> TakeReply();

  // --- operation settings
  SessionSettings settings() const;
  void UpdateSettings(const std::function<void(SessionSettings&)>& change);

  // Ends blocked reads on both transports (the host is going away).
  void Abort();

 private:
  std::atomic<int> mode_{0};
  mutable std::mutex config_mutex_;
  std::string config_path_;
  plat::HidBus* bus_;
  TcpEndpoint tcp_;
  HidEndpoint hid_;
  TransactionLog log_;
  std::vector<std::uint8_t> reply_;
  std::uint32_t reply_length_ = 0;
  std::uint32_t reply_second_length_ = 0;
  mutable std::mutex settings_mutex_;
  SessionSettings settings_;
};

}  // namespace kvq
