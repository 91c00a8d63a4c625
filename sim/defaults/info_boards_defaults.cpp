// The terminal's boards and settings: the teller's card (11), a tip text (17),
// a call number (18) and a payment code (24) are put on the screen (here: a
// line in the simulator's log); volume (22) and brightness (23) are kept and
// acknowledged with their tag.
//
// The boards expect no reply: over HID the PC reads the per-chunk answers
// while it sends (the registry's tag profile gives them; a board the terminal
// cannot show turns the last answer into a failure), over TCP it reads
// nothing, so nothing may be written back there.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "defaults/defaults.h"
#include "defaults/screen_texts.h"
#include "devicelink/packet.h"
#include "platform/text.h"
#include "sim/handler_registry.h"
#include "sim/request.h"
#include "sim/responder.h"
#include "sim/terminal_simulator.h"
#include "common/base64.h"

namespace kvq::sim {
namespace {

// What the terminal keeps between requests.
struct ScreenSettings {
  std::mutex mutex;
  int volume = 50;
  int brightness = 80;
};

void ShowTellerCard(const Request& q, Responder& a) {
  if (!q.is_json()) return Refuse(a, "teller card", "json error");
  std::optional<std::size_t> photo = PictureSize(q, "TellerPhoto");
  if (!photo) return Refuse(a, "teller card", "TellerPhoto error");
  std::string line = "screen: teller card " + Shown(q.JsonString("TellerName")) + " No. " +
                     Shown(q.JsonString("TellerNo")) + ", photo " + std::to_string(*photo) +
                     " bytes";
  for (const char* member : {"Department", "Job", "PoliticalAppearance", "Motto"}) {
    std::string value = q.JsonString(member);
    if (!value.empty()) line += std::string(", ") + member + " " + Shown(value);
  }
  a.Log(line);
}

void ShowCallNumber(const Request& q, Responder& a) {
  if (!q.is_json()) return Refuse(a, "call number", "json error");
  std::optional<std::size_t> photo = PictureSize(q, "TellerPhoto");
  if (!photo) return Refuse(a, "call number", "TellerPhoto error");
  a.Log("screen: calling number " + Shown(q.JsonString("Number")) + " to teller " +
        Shown(q.JsonString("TellerName")) + " No. " + Shown(q.JsonString("TellerNo")) +
        ", photo " + std::to_string(*photo) + " bytes");
  std::string voice = q.JsonString("VoiceStr");
  if (!voice.empty()) a.Log("voice: " + Shown(voice));
}

void ShowPaymentCode(const Request& q, Responder& a) {
  if (!q.is_json()) return Refuse(a, "payment code", "json error");
  std::optional<std::size_t> code = PictureSize(q, "QR_Code");
  if (!code) return Refuse(a, "payment code", "QR_Code error");
  char when[64];
  std::snprintf(when, sizeof when, "%d-%02d-%02d %02d:%02d:%02d", q.JsonInt("Year"),
                q.JsonInt("Month"), q.JsonInt("Day"), q.JsonInt("Hour"), q.JsonInt("Minute"),
                q.JsonInt("Second"));
  // The customer's payment is not reported back: the PC does not wait for it.
  a.Log("screen: payment code " + std::to_string(*code) + " bytes, " +
        Shown(q.JsonString("Info")) + ", sent " + when + ", shown for " +
        std::to_string(q.JsonInt("Timeout")) + " s");
}

void ShowTip(const Request& q, Responder& a) {
  if (!q.is_json()) return Refuse(a, "tip", "json error");
  std::optional<std::string> text = DecodeBase64(q.JsonString("Info"));
  if (!text) return Refuse(a, "tip", "Info error");
  a.Log("screen: tip " + Shown(*text));
}

// Volume and brightness: one 4-byte little-endian value, answered with the
// request's tag alone. The PC reads no chunk answer for these short frames.
void ApplySetting(const Request& q, Responder& a, bool brightness) {
  a.SkipChunkAnswer();
  const char* what = brightness ? "brightness" : "volume";
  if (q.payload.size() != 4) {
    a.Log(std::string(what) + ": payload of " + std::to_string(q.payload.size()) +
          " bytes refused");
    a.SendError("length error");
    return;
  }
  int value = static_cast<int>(GetLe32(q.payload.data()));
  if (brightness && (value < 0 || value > 100)) {
    a.Log("brightness " + std::to_string(value) + " out of range");
    a.SendError("value error");
    return;
  }
  auto settings = a.simulator().State<ScreenSettings>();
  {
    std::lock_guard<std::mutex> lock(settings->mutex);
    // The terminal's mixer knows 0..100; other volumes are taken to its ends.
    int kept = brightness ? value : (value < 0 ? 0 : value > 100 ? 100 : value);
    (brightness ? settings->brightness : settings->volume) = kept;
    a.Log(std::string(what) + " set to " + std::to_string(kept) +
          (kept != value ? " (asked " + std::to_string(value) + ")" : ""));
  }
  a.SendTag(q.tag);
}

void Install(HandlerRegistry& r) {
  r.SetHandler(tag::kTellerInfo, ShowTellerCard);
  r.SetHandler(tag::kCallNumber, ShowCallNumber);
  r.SetHandler(tag::kPaymentInfo, ShowPaymentCode);
  r.SetHandler(tag::kShowTip, ShowTip);
  r.SetHandler(tag::kVolume, [](const Request& q, Responder& a) { ApplySetting(q, a, false); });
  r.SetHandler(tag::kBrightness,
               [](const Request& q, Responder& a) { ApplySetting(q, a, true); });
  // A setting waits for nothing: answered on the reading thread, it spares
  // the PC's command a thread switch in the terminal.
  r.MarkAnswersAtOnce(tag::kVolume);
  r.MarkAnswersAtOnce(tag::kBrightness);
}
KVQ_SIM_DEFAULTS(info_boards, Install);

}  // namespace

}  // namespace kvq::sim
