// The sending link operations.
#include <algorithm>
#include <cstring>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/progress_messages.h"
#include "platform/ui.h"
#include "session_internal.h"

namespace kvq {

int DeviceSession::SendTcp(const FrameBuffer& frame) {
  return tcp_.Send(frame.data(), frame.size()) ? kOk : kErrSend;
}

// The frame in 1024-byte reports; after each report one answer is read. An
// answer with the request's tag that holds "isSucceed" and "ErrorMsg" with
// "isSucceed" not true stops the transfer.
int DeviceSession::SendReportsWithAnswers(std::uint8_t t, const FrameBuffer& frame) {
  const std::uint8_t* at = frame.data();
  std::size_t left = frame.size();
  while (left > 0) {
    const std::size_t n = std::min(left, kHidDataSize);
    std::uint8_t* out = hid_.output_data();
    std::memcpy(out, at, n);
    // Bytes behind the meaningful part of the last report are zeroed.
    if (n < kHidDataSize) std::memset(out + n, 0, kHidDataSize - n);
    if (const int rc = hid_.WriteReport(); rc != kOk) return rc;
    at += n;
    left -= n;
    if (const int rc = hid_.ReadReport(); rc != kOk) return rc;
    const std::uint8_t* answer = hid_.input_data();
    if (answer[0] != t) continue;
    const std::size_t len = std::min<std::size_t>(GetLe32(answer + 1), kHidReportPayload);
    const char* payload = reinterpret_cast<const char*>(answer + kHeaderSize);
    JsonMessage json;
    if (json.Parse(payload, len) && json.Has("isSucceed") && json.Has("ErrorMsg") &&
        !json.GetBool("isSucceed")) {
      log_.Bytes(payload, len);
      return kErrProtocol;
    }
  }
  return kOk;
}

int DeviceSession::SendFrame(std::uint8_t t, FrameBuffer& frame) {
  frame.SealChecked(t);
  if (is_tcp()) return SendTcp(frame);
  return SendReportsWithAnswers(t, frame);
}

int DeviceSession::SendShortFrame(std::uint8_t t, FrameBuffer& frame) {
  frame.SealChecked(t);
  if (is_tcp()) return SendTcp(frame);
  // One report holds at most 1017 payload bytes; cutting a longer frame
  // would send a packet the terminal cannot complete.
  if (frame.payload_size() > kHidMaxShortPayload) return kErrInvalidArg;
  return hid_.WriteData(frame.data(), frame.size());
}

int DeviceSession::SendBulkFrame(std::uint8_t t, FrameBuffer& frame) {
  frame.SealBulk(t);
  if (is_tcp()) return SendTcp(frame);
  return SendReportsWithAnswers(t, frame);
}

int DeviceSession::SendBulkFrameWithProgress(std::uint8_t t, FrameBuffer& frame,
                                            int reports_per_answer) {
  frame.SealBulk(t);
  if (is_tcp()) return SendTcp(frame);
  TemporaryEndpoint own(*this);
  if (!own.Open()) return kErrUnreachable;
  HidEndpoint& ep = own.get();
  const std::uint8_t* at = frame.data();
  const std::size_t total = frame.size();
  const auto whole = static_cast<std::intptr_t>(total + kCrcSize);
  std::size_t sent = 0;
  long long reports = 0;
  // The window shows whole percents. A sent message waits for the window's
  // thread, which per report would halve the transfer rate, so a window hears
  // only positions that move its bar, and always the last one.
  plat::WindowHandle told = 0;
  long long told_percent = -1;
  while (sent < total) {
    const std::size_t n = std::min(total - sent, kHidDataSize);
    if (const int rc = ep.WriteData(at + sent, n); rc != kOk) return rc;
    sent += n;
    ++reports;
    if (reports_per_answer > 0 && reports % reports_per_answer == 0) {
      if (const int rc = ep.ReadReport(); rc != kOk) return rc;
    }
    const plat::WindowHandle bar = plat::FindWindow(kProgressTitle);
    if (bar == 0) continue;
    const auto position = static_cast<std::intptr_t>(sent + kCrcSize);
    const long long percent = static_cast<long long>(position) * 100 / whole;
    if (bar != told || percent != told_percent || sent == total) {
      plat::SendMessage(bar, kProgressPosition, static_cast<std::uintptr_t>(position), whole);
      told = bar;
      told_percent = percent;
    }
  }
  return kOk;
}

int DeviceSession::SendBareTag(std::uint8_t t) {
  if (is_tcp()) return tcp_.Send(&t, 1) ? kOk : kErrSend;
  if (const int rc = hid_.WriteData(&t, 1); rc != kOk) return rc;
  HidReadingScope reading(*this);
  return hid_.ReadReport();
}

}  // namespace kvq
