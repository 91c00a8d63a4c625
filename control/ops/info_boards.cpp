/*
 * Sends teller, call-number, payment and tip boards to the terminal, sets its volume and
 * brightness, reads its identification texts, and stores link mode and IP address in the
 * configuration file. A board travels as one JSON frame: the exchange is opened, a picture, where
 * there is one, is loaded, and the result of the send is returned. Volume and brightness go as
 * binary values and wait for an acknowledgement. The identification texts come out of a fresh link
 * check. Mode and address involve no exchange with the terminal here.
 */
#include "ops/info_boards.h"

#include "json_request.h"
#include "picture_argument.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/result_codes.h"
#include "devicelink/hid_endpoint.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/request_time.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "platform/fs.h"
#include "common/base64.h"

namespace kvq::ops {
namespace {


constexpr char kModeSection[] = "电脑与设备通信模式";
constexpr char kModeKey[] = "Mode";
constexpr char kNetSection[] = "网络版";
constexpr char kIpKey[] = "ip";
constexpr char kDefaultIp[] = "192.168.0.106";
constexpr std::size_t kIpBufferSize = 100;   // the address is read into 100 bytes
constexpr std::size_t kInfoTextLimit = 99;   // device texts are handed out in 100 bytes

// A 4-byte little-endian value with the tag's one-byte acknowledgement.
int SendSetting(DeviceSession& session, std::uint8_t tag, int value) {
  // Lives until the function returns, so it spans the link check, the send and the wait for the
  // acknowledgement.
  ExchangeToken exchange;
  const LinkInfo link = session.CheckLink(exchange);
  if (link.result != kOk) return link.result;

  FrameBuffer frame(4, /*with_crc=*/true);
  // Lowest byte first: 100 goes out as 64 00 00 00.
  PutLe32(frame.payload(), static_cast<std::uint32_t>(value));

  if (session.is_tcp()) {
    // Over TCP every failed send is reported as kErrSend, while the HID path below passes on the
    // code of the step that failed.
    if (session.SendShortFrame(tag, frame) != kOk) return kErrSend;
    return session.ReceiveTag() == tag ? kOk : kErrProtocol;
  }

  if (int rc = session.ReopenHidForOperation(); rc != kOk) return rc;
  if (int rc = session.SendShortFrame(tag, frame); rc != kOk) return rc;
  if (int rc = session.hid().ReadReport(); rc != kOk) return rc;
  // The acknowledgement is the tag echoed in the first byte of the report; any other byte there is
  // a protocol error.
  return session.hid().input_data()[0] == tag ? kOk : kErrProtocol;
}

std::string Clip(std::string text) {
  // Counts bytes: 120 become 99, while 99 or fewer stay as they are. That leaves one byte of the
  // caller's 100 for a terminating NUL.
  if (text.size() > kInfoTextLimit) text.resize(kInfoTextLimit);
  return text;
}

// Runs the link check and hands out one of its texts.
template <typename Field>
std::string DeviceText(DeviceSession& session, Field field) {
  // `field` is a pointer to a LinkInfo member, so one body serves all four getters. A failed link
  // check gives an empty text, which a caller cannot tell from an empty field.
  LinkInfo link = session.CheckLink();
  if (link.result != kOk) return std::string();
  return Clip(std::move(link.*field));
}

}  // namespace

int TellerInfo(DeviceSession& session, std::string_view teller_name, std::string_view teller_no,
               PictureArg teller_photo) {
  return TellerInfoEx(session, teller_name, teller_no, teller_photo, "", "", "", "");
}

int TellerInfoEx(DeviceSession& session, std::string_view teller_name,
                 std::string_view teller_no, PictureArg teller_photo,
                 std::string_view department, std::string_view job,
                 std::string_view political_appearance, std::string_view motto) {
  // Only photo, name and number are required; the other texts may be empty, as TellerInfo relies
  // on.
  if (teller_photo.text().empty() || teller_name.empty() || teller_no.empty()) return kErrInvalidArg;

  // The boards go through the session's own HID endpoint, opened afresh.
  ExchangeToken exchange;
  if (int rc = session.OpenExchange(exchange); rc != kOk) return rc;

  // Loaded after the exchange is open, so a link error is reported before a picture error, and a
  // picture that fails to load means no frame is sent.
  if (int rc = teller_photo.Load(session, kTellerPhotoRule); rc != kOk) return rc;

  JsonMessage json;
  json.AddString("TellerName", teller_name);
  json.AddString("TellerNo", teller_no);
  json.AddString("TellerPhoto", teller_photo.base64());
  json.AddString("Department", department);
  json.AddString("Job", job);
  json.AddString("PoliticalAppearance", political_appearance);
  json.AddString("Motto", motto);
  return detail::SendJsonFrame(session, tag::kTellerInfo, json);
}

int CallNumber(DeviceSession& session, std::string_view teller_name, std::string_view teller_no,
               PictureArg teller_photo, std::string_view number) {
  return CallNumberEx(session, teller_name, teller_no, teller_photo, number, "");
}

int CallNumberEx(DeviceSession& session, std::string_view teller_name,
                 std::string_view teller_no, PictureArg teller_photo,
                 std::string_view number, std::string_view voice_str) {
  // Refused before the exchange is opened. An empty `voice_str` is allowed and still sent, as
  // CallNumber does.
  if (teller_photo.text().empty() || teller_name.empty() || teller_no.empty() || number.empty()) {
    return kErrInvalidArg;
  }

  // The boards go through the session's own HID endpoint, opened afresh.
  ExchangeToken exchange;
  if (int rc = session.OpenExchange(exchange); rc != kOk) return rc;

  if (int rc = teller_photo.Load(session, kCallNumberPhotoRule); rc != kOk) return rc;

  JsonMessage json;
  json.AddString("TellerName", teller_name);
  json.AddString("TellerNo", teller_no);
  json.AddString("TellerPhoto", teller_photo.base64());
  json.AddString("Number", number);
  json.AddString("VoiceStr", voice_str);
  return detail::SendJsonFrame(session, tag::kCallNumber, json);
}

int PaymentInfo(DeviceSession& session, PictureArg qr_code, std::string_view info) {
  if (qr_code.text().empty() || info.empty()) return kErrInvalidArg;

  // The boards go through the session's own HID endpoint, opened afresh.
  ExchangeToken exchange;
  if (int rc = session.OpenExchange(exchange); rc != kOk) return rc;

  if (int rc = qr_code.Load(session, kPaymentCodeRule); rc != kOk) return rc;

  JsonMessage json;
  AddLocalTime(json);
  json.AddString("Info", info);
  // The caller has no argument for the time-out; it is a fixed value.
  json.AddInt("Timeout", kPaymentTimeout);
  json.AddString("QR_Code", qr_code.base64());
  return detail::SendJsonFrame(session, tag::kPaymentInfo, json);
}

int ShowTip(DeviceSession& session, std::string_view info) {
  JsonMessage json;
  // The tip text travels as Base64, unlike the payment board's "Info", which is added as given. An
  // empty tip is not refused.
  json.AddString("Info", util::Base64Encode(info));

  // The boards go through the session's own HID endpoint, opened afresh.
  ExchangeToken exchange;
  if (int rc = session.OpenExchange(exchange); rc != kOk) return rc;
  return detail::SendJsonFrame(session, tag::kShowTip, json);
}

int SetVolume(DeviceSession& session, int value) {
  return SendSetting(session, tag::kVolume, value);
}

int SetBrightness(DeviceSession& session, int value) {
  // Both ends are valid: 0 and 100 are sent, -1 and 101 are refused without contacting the
  // terminal.
  if (value < 0 || value > 100) return kErrInvalidArg;
  return SendSetting(session, tag::kBrightness, value);
}

// Each of these getters runs its own link check, so reading all four costs four.
std::string GetVer(DeviceSession& session) { return DeviceText(session, &LinkInfo::versionNbr); }
std::string GetSN(DeviceSession& session) { return DeviceText(session, &LinkInfo::deviceSerial); }
std::string GetModel(DeviceSession& session) { return DeviceText(session, &LinkInfo::model); }
std::string GetProduce(DeviceSession& session) { return DeviceText(session, &LinkInfo::produce); }

int SetMode(DeviceSession& session, int mode) {
  // Only a mode the link knows is kept: a stray value stored in config.ini
  // would leave every later operation (also after a restart) unreachable.
  if (mode != 0 && mode != 1) return kErrInvalidArg;
  // The session takes the mode before the file is written, so after kErrLocalFile it already has
  // the new mode although the file was not updated.
  session.set_mode(mode);
  bool written = plat::WriteProfileString(kModeSection, kModeKey, std::to_string(mode),
                                          session.config_path());
  return written ? kOk : kErrLocalFile;
}

int GetMode(const DeviceSession& session) { return session.mode(); }

int SetIP(DeviceSession& session, std::string_view ip) {
  // The explicit length 3 keeps the NUL in the search set; without it the literal would end there.
  // A line break in the value would spill into another line of the configuration file.
  if (ip.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return kErrInvalidArg;
  }
  bool written = plat::WriteProfileString(kNetSection, kIpKey, ip, session.config_path());
  return written ? kOk : kErrLocalFile;
}

std::string GetIP(const DeviceSession& session) {
  // Falls back to kDefaultIp when the file has no address stored.
  return plat::GetProfileString(kNetSection, kIpKey, kDefaultIp, kIpBufferSize,
                                session.config_path());
}

int CancelOperate(DeviceSession& session) { return session.Cancel(); }

std::string GetOcxVer() { return kOcxVersion; }

}  // namespace kvq::ops
