// The information display and the form (tag 12): one request, one answer with
// the customer's "state" and "info".
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interaction_internal.h"
#include "picture_argument.h"
#include "common/base64.h"
#include "common/file_io.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "platform/picture.h"
#include "util/http.h"
#include "util/url.h"
#include "ops/interaction.h"

namespace kvq::ops {
namespace {

constexpr char kConfirmed[] = "ok";
constexpr char kCancelledByCustomer[] = "cancle";  // the terminal's spelling
// The three mode values go out as the request's "type" member: a text or a picture from
// MakeStartInfo, a form from MakeStartFormInfo.
constexpr int kTextMode = 0;
constexpr int kPictureMode = 1;
constexpr int kFormMode = 2;

// The picture as Base64 of a PNG file: -6 when it cannot be had or is none.
int PictureAsPngBase64(std::string_view info, std::string* base64) {
  // Stays nullopt only when the file read fails; the URL branch emplaces it before the download,
  // so the one check below covers a failed read as well as an empty file or download.
  std::optional<std::vector<std::uint8_t>> bytes;
  if (util::IsUrl(info)) {
    bytes.emplace();
    if (!util::DownloadToMemory(info, *bytes)) return kErrLocalFile;
  } else {
    bytes = util::ReadWholeFile(info);
  }
  if (!bytes || bytes->empty()) return kErrLocalFile;
  std::optional<std::string> png = plat::PictureToPng(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!png) return kErrLocalFile;
  *base64 = util::Base64Encode(*png);
  return kOk;
}

// The customer's answer: (code, info). "info" is kept whatever the state.
std::pair<int, std::string> EvaluateDisplayAnswer(DeviceSession& session) {
  std::optional<JsonMessage> answer = detail::ParseShortAnswer(session);
  if (!answer) return {kErrProtocol, {}};
  std::string info = answer->GetString("info");
  const std::string state = answer->GetString("state");
  if (state == kConfirmed) return {kOk, std::move(info)};
  // Compared with the terminal's own spelling: "cancle" ends as kErrStop, whereas "cancel" would
  // fall through to kErrProtocol.
  if (state == kCancelledByCustomer) return {kErrStop, std::move(info)};
  return {kErrProtocol, std::move(info)};
}

// What the callback gets besides the code: MakeStartInfo asks for the code alone,
// MakeStartFormInfo for the customer's info as well.
enum class Report { kCodeOnly, kCodeAndInfo };

// Waits for the answer frame, evaluates it if it came in whole, gives the exchange back and then
// reports. A receive that fails passes its code on with an empty info.
void AwaitDisplayAnswer(DeviceSession& session, ExchangeToken& exchange, Report report,
                        const Completion& done) {
  const int rc = session.ReceiveFrame(tag::kInfo, /*check_crc=*/true, /*acknowledge_flow=*/false);
  auto [code, info] = rc == kOk ? EvaluateDisplayAnswer(session) : std::pair{rc, std::string()};
  // By now the info has been copied out of the session's reply, so the callback runs with the
  // exchange already released.
  exchange.Release();
  // A cancelled wait ends silently: done is not called.
  if (code == kCancelled) return;
  if (report == Report::kCodeOnly) return done(code, {});
  // The info is handed over with kOk alone; after a customer's cancel or an unknown state the text
  // is empty although the answer carried one.
  done(code, {{code == kOk ? std::move(info) : std::string()}, {}});
}

}  // namespace

AsyncOp MakeStartInfo(std::shared_ptr<DeviceSession> session, std::string voice_str,
                      std::string info, int timeout) {
  AsyncOp op;
  const bool picture = voice_str == kPictureVoice;
  // A picture is had (downloaded, read, converted) in the local part, outside
  // any host's turn.
  auto content = std::make_shared<std::string>();
  // Fills content, which prepare reads later through the same shared pointer. info is captured by
  // copy here because empty_info is still taken from it below.
  op.local = std::make_shared<Preparation>([picture, info, content] {
    if (!picture) {
      *content = util::Base64Encode(info);
      return int{kOk};
    }
    // An empty picture argument counts as done here, so that prepare refuses it as kErrInvalidArg
    // instead of a file error.
    return info.empty() ? int{kOk} : PictureAsPngBase64(info, content.get());
  });
  op.prepare = [session, voice_str = std::move(voice_str), empty_info = info.empty(), picture,
                local = op.local, content, timeout](ExchangeToken& exchange) {
    // Arguments are checked before the exchange is opened, so a refused call sends nothing to the
    // terminal.
    if (voice_str.empty() || empty_info || timeout <= 0) return int{kErrInvalidArg};
    if (int rc = session->OpenExchange(exchange); rc != kOk) return rc;
    session->ExpectReplyWithin(timeout);
    // Passes on the code of the local part; on a failure content was not filled, and the request
    // is not built.
    if (int rc = local->Run(); rc != kOk) return rc;
    JsonMessage j;
    j.AddString("VoiceStr", voice_str);
    // 1 for a text with a real voice string; 0 for a picture and for kSilentVoice.
    j.AddInt("IsPlay", picture || voice_str == kSilentVoice ? 0 : 1);
    j.AddString("Info", *content);
    j.AddInt("type", picture ? kPictureMode : kTextMode);
    j.AddInt("Timeout", timeout);
    return detail::SendJsonFrame(*session, tag::kInfo, j);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    AwaitDisplayAnswer(*session, exchange, Report::kCodeOnly, done);
  };
  return op;
}

// Shows a form and reports the customer's info with the code. No local part is needed, since info
// is sent as given and not fetched from a file or URL.
AsyncOp MakeStartFormInfo(std::shared_ptr<DeviceSession> session, std::string info, int timeout,
                          std::string show_info) {
  AsyncOp op;
  op.prepare = [session, info = std::move(info), timeout,
                show_info = std::move(show_info)](ExchangeToken& exchange) {
    if (info.empty() || timeout <= 0) return int{kErrInvalidArg};
    if (int rc = session->OpenExchange(exchange, LinkUse::kModeWithUsbAttached); rc != kOk) return rc;
    session->ExpectReplyWithin(timeout);
    JsonMessage j;
    j.AddString("VoiceStr", kSilentVoice);
    j.AddString("ShowInfo", show_info);
    // Only the form itself is Base64; show_info goes into the request as it is.
    j.AddString("Info", util::Base64Encode(info));
    j.AddInt("type", kFormMode);
    j.AddInt("Timeout", timeout);
    j.AddInt("VoiceType", 1);
    return detail::SendJsonFrame(*session, tag::kInfo, j);
  };
  op.work = [session](ExchangeToken& exchange, const Completion& done) {
    AwaitDisplayAnswer(*session, exchange, Report::kCodeAndInfo, done);
  };
  return op;
}

}  // namespace kvq::ops
