// Pieces shared by the source files of DeviceSession.
#pragma once
#include <cstdint>
#include <optional>

#include "common/result_codes.h"
#include "devicelink/device_session.h"
#include "devicelink/json_message.h"

namespace kvq {

// The members of the link check's answer that both sides of the terminal give.
void TakeCommonInfo(const JsonMessage& json, LinkInfo* info);

// The CRC a checked reply carries behind its payload (little-endian).
inline std::uint16_t StoredCrc(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Brackets one receive for the exchange gate: a cancel held back for the
// exchange is written as the wait begins, and the end wakes a waiting cancel.
// The whole receive has one deadline.
class DeviceSession::ReceiveScope {
 public:
  explicit ReceiveScope(DeviceSession& s) : s_(s) {
    s_.gate_->BeginReceive([this] { return s_.link().WriteCancel(); });
    deadline_.emplace(s_.link().deadline(), s_.ReceiveWaitMs());
    s_.special_reply_ = false;
  }
  ~ReceiveScope() {
    deadline_.reset();
    s_.gate_->EndReceive(result_);
  }
  ReceiveScope(const ReceiveScope&) = delete;
  ReceiveScope& operator=(const ReceiveScope&) = delete;
  // A reply (0), a tag that stands alone, or a failure.
  int Done(int result) {
    return Finish(result, result != kOk && result != kCancelled && !s_.special_reply_);
  }
  int Finish(int result, bool failed) {
    result_ = result;
    return s_.AfterReceive(result, failed);
  }

 private:
  DeviceSession& s_;
  std::optional<ReadDeadline::Scope> deadline_;
  int result_ = 0;
};

// Log texts (GBK).
namespace logtext {
inline constexpr const char* kBusy = "true==usb.GetIsReading()正在进行业务";
inline constexpr const char* kConnectFailed = "连接失败。。。";
inline constexpr const char* kSendFailed = "发送失败。。。";
inline constexpr const char* kLengthError = "数据长度错误";
inline constexpr const char* kPayloadReadFailed = "读取数据内容失败。。。";
inline constexpr const char* kJsonParseError = "json解析错误。。。";
inline constexpr const char* kJsonFormatError = "json格式错误";
inline constexpr const char* kReceiveError = "接收错误";
inline constexpr const char* kDeviceError = "设备返回错误信息";
inline constexpr const char* kCrcReadFailed = "读取crc失败。。。";
inline constexpr const char* kCrcMismatch = "crc校验失败";
inline constexpr const char* kFirstReportBad = "接收第一包数据格式错误";
inline constexpr const char* kReceiveDone = "接收完成";
inline constexpr const char* kNoMemory = "接收缓冲区分配失败";
}  // namespace logtext

}  // namespace kvq
