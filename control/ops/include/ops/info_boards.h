// The terminal's simple boards and settings: the teller's card, a call number,
// a payment code and a tip text on the customer's screen; volume and
// brightness; the terminal's version, serial number, model and manufacturer;
// the link mode and the terminal address in config.ini; the cancel request;
// and the control's own version.
//
// Everything here runs on the caller's thread and returns its result (0 or an
// error code, or a text that is empty on failure); nothing fires an event.
// The functions know nothing of their host: the control and the device
// library both call them with their session. Texts are GBK.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devicelink/device_session.h"

namespace kvq::ops {

// The control's own version text.
inline constexpr const char kOcxVersion[] = "V1.0.0.20191108";
// Pictures (teller photo, payment code) larger than this are refused with -1.
inline constexpr std::uint64_t kMaxPictureBytes = 0x100000;
// A picture argument of more characters than this is Base64 data.
inline constexpr std::size_t kMaxPathArgument = 1024;
// The payment code stays on the screen this long; the terminal is told so.
inline constexpr int kPaymentTimeout = 9999;

// The forms a picture argument may take, and what a failure to open it logs.
enum class PictureForms { kBase64UrlOrPath, kUrlOrPath, kBase64OrPath, kPath };
enum class OpenFailureLog { kWithPath, kSilent };
struct PictureRule {
  PictureForms forms;
  OpenFailureLog log;
};
inline constexpr PictureRule kTellerPhotoRule{PictureForms::kBase64UrlOrPath, OpenFailureLog::kWithPath};
inline constexpr PictureRule kCallNumberPhotoRule{PictureForms::kPath, OpenFailureLog::kWithPath};
inline constexpr PictureRule kPaymentCodeRule{PictureForms::kBase64OrPath, OpenFailureLog::kSilent};
inline constexpr PictureRule kEvaluatorPhotoRule{PictureForms::kBase64UrlOrPath, OpenFailureLog::kSilent};

// A picture argument and the picture made of it, as Base64 for the request:
// Base64 data (more than 1024 characters) is decoded, a URL downloaded, a
// file read, all in memory. It loads once and keeps its result, as a
// signing's document does (ops::DocumentArg): the device library loads it
// with the operation's rule before it takes its turn with the terminal, the
// operation itself after its link check, so both hosts meet the same result
// at the same point. Copies share the one picture; the text is the caller's
// and must outlive the call.
class PictureArg {
 public:
  PictureArg(std::string_view text);  // NOLINT: every picture argument is a text
  PictureArg(const std::string& text) : PictureArg(std::string_view(text)) {}  // NOLINT
  PictureArg(const char* text) : PictureArg(std::string_view(text)) {}  // NOLINT

  std::string_view text() const { return state_->text; }
  // 0; -6 (with "打开文件<path>错误" for kWithPath) when it cannot be had,
  // -6 with "文件为空" when it is empty, -1 when it is larger than 1 MiB.
  // Later calls give the first call's result.
  [[nodiscard]] int Load(DeviceSession& session, PictureRule rule);
  // The picture as Base64 (empty before a successful Load).
  const std::string& base64() const { return state_->base64; }

 private:
  struct State {
    std::string_view text;
    std::optional<int> result;
    std::string base64;
  };
  std::shared_ptr<State> state_;
};

// ---- information boards (tags 11, 18, 24, 17); the result of the send

// TellerPhoto: Base64 picture data (more than 1024 characters), a URL with a
// server name (downloaded), or a local file path.
int TellerInfo(DeviceSession& session, std::string_view teller_name, std::string_view teller_no,
               PictureArg teller_photo);
int TellerInfoEx(DeviceSession& session, std::string_view teller_name,
                 std::string_view teller_no, PictureArg teller_photo,
                 std::string_view department, std::string_view job,
                 std::string_view political_appearance, std::string_view motto);
// TellerPhoto is always a local file path here.
int CallNumber(DeviceSession& session, std::string_view teller_name, std::string_view teller_no,
               PictureArg teller_photo, std::string_view number);
int CallNumberEx(DeviceSession& session, std::string_view teller_name,
                 std::string_view teller_no, PictureArg teller_photo,
                 std::string_view number, std::string_view voice_str);
// QR_Code: Base64 picture data (more than 1024 characters) or a local path.
// Returns once the request is out; the customer's payment is not awaited.
int PaymentInfo(DeviceSession& session, PictureArg qr_code, std::string_view info);
int ShowTip(DeviceSession& session, std::string_view info);

// ---- settings on the terminal (tags 22, 23): 4-byte little-endian values
int SetVolume(DeviceSession& session, int value);
int SetBrightness(DeviceSession& session, int value);  // 0..100, else -1

// ---- device information from the link check (empty text on failure)
std::string GetVer(DeviceSession& session);
std::string GetSN(DeviceSession& session);
std::string GetModel(DeviceSession& session);
std::string GetProduce(DeviceSession& session);

// ---- link mode and terminal address in config.ini
// 0, or -6 when config.ini could not be written (the session's mode is set
// either way, so the running session uses it).
int SetMode(DeviceSession& session, int mode);
int GetMode(const DeviceSession& session);
// 0; -1 for an address with a line break or NUL (it would write further lines
// into config.ini); -6 when config.ini could not be written. The new address
// is used from the next connection on.
int SetIP(DeviceSession& session, std::string_view ip);
std::string GetIP(const DeviceSession& session);

// ---- the cancel request (0 when acknowledged or written to a waiting link)
int CancelOperate(DeviceSession& session);

std::string GetOcxVer();

}  // namespace kvq::ops
