// The terminal's own camera: single frames (39), the frame capture (50 start,
// 51 stop), the video recording (38) and the remote video (43).
//
// The camera looks at the generated desk (sim/scene); every picture shows
// the number of the request that took it, so two frames always differ. A
// frame is a 640 x 480 JPEG; the camera's index and "UIType" only change the
// desk (its seed). While the capture runs the terminal reports itself busy;
// its stop answers the last captured picture. The recording lasts until the
// customer finishes (WaitForCustomer), meanwhile the terminal reports
// "isSaveVideo" 1; it answers {"endTime": ...} and an MJPEG AVI of the desk in
// one unchecked frame, long enough over USB to need the PC's flow
// acknowledgements. The remote video answers the bank and branch of the
// session in UTF-8 once the customer finishes.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "defaults/defaults.h"
#include "defaults/camera_frames_defaults.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "platform/thread.h"
#include "scene/desk_scene.h"
#include "scene/video_clip.h"
#include "sim/handler_registry.h"
#include "sim/terminal_simulator.h"

namespace kvq::sim {
namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr int kJpegQuality = 85;

// A picture of the desk as the camera sees it; `number` is drawn in a corner.
std::string DeskJpeg(std::uint32_t seed, std::uint64_t number) {
  scene::DeskSceneParams p;
  p.size = cv::Size(kFrameWidth, kFrameHeight);
  p.seed = seed;
  p.angle_deg = 3;
  p.frame_number = static_cast<int>(number % 1000000);
  std::vector<std::uint8_t> jpeg;
  cv::imencode(".jpg", scene::RenderDeskScene(p).image, jpeg,
               {cv::IMWRITE_JPEG_QUALITY, kJpegQuality});
  return std::string(jpeg.begin(), jpeg.end());
}

void Frame(const Request& q, Responder& a) {
  if (!q.is_json()) {
    a.SendError("json error");
    return;
  }
  const int index = q.JsonInt("index");
  const int ui = q.JsonInt("UIType");
  char line[96];
  std::snprintf(line, sizeof line, "frame: camera %d, UIType %d, IsAutoCut %d", index, ui,
                q.JsonInt("IsAutoCut"));
  a.Log(line);
  const auto seed = static_cast<std::uint32_t>(1 + (index < 0 ? 0 : index) + 10 * (ui < 0 ? 0 : ui));
  a.SendUnchecked(q.tag, DeskJpeg(seed, q.sequence));
}

// Over USB the per-report answer the PC reads goes out when the handler
// returns; over the network link nothing answers the start.
void StartCapture(const Request& q, Responder& a) {
  a.Log("frame capture started (type " + std::to_string(q.JsonInt("type")) + ")");
  a.simulator().UpdateInfo([](TerminalInfo& i) { i.IsBusiness = true; });
}

void StopCapture(const Request& q, Responder& a) {
  a.simulator().UpdateInfo([](TerminalInfo& i) { i.IsBusiness = false; });
  a.Log("frame capture stopped");
  a.SendUnchecked(q.tag, DeskJpeg(1, q.sequence));
}

void Record(const Request& q, Responder& a) {
  a.simulator().UpdateInfo([](TerminalInfo& i) { i.isSaveVideo = 1; });
  a.Log("recording");
  const Customer c = a.WaitForCustomer();
  a.simulator().UpdateInfo([](TerminalInfo& i) { i.isSaveVideo = 0; });
  if (!c.proceeded()) return;
  const plat::LocalTime t = plat::Now();
  char end[32];
  std::snprintf(end, sizeof end, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  JsonMessage j;
  j.AddString("endTime", end);
  scene::VideoClipParams clip;
  clip.seed = static_cast<std::uint32_t>(q.sequence);
  const std::vector<std::uint8_t> video = scene::MakeVideoClip(clip);
  a.Log("recording ended: " + std::to_string(video.size()) + " bytes of video");
  const std::string answer = VideoAnswerPayload(
      j.ToText(), std::string_view(reinterpret_cast<const char*>(video.data()), video.size()));
  a.SendUnchecked(q.tag, answer, SendOptions{.flow_ack = true});
}

void RemoteVideo(const Request& q, Responder& a) {
  a.Log("remote video");
  if (!a.WaitForCustomer().proceeded()) return;
  JsonMessage j;
  j.AddString("bank", reinterpret_cast<const char*>(u8"示例银行"));
  j.AddString("bank_branch", reinterpret_cast<const char*>(u8"示例银行东城支行"));
  a.SendChecked(q.tag, j.ToText());
}

}  // namespace

std::string VideoAnswerPayload(std::string_view json, std::string_view video) {
  std::string out(1, '\x01');
  auto put32 = [&out](std::size_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  };
  put32(json.size());
  out += json;
  out.push_back('\x02');
  put32(video.size());
  out += video;
  return out;
}

namespace {

void Install(HandlerRegistry& r) {
  r.SetHandler(tag::kGetFrame, Frame);
  r.SetHandler(tag::kStartGetFrame, StartCapture);
  r.SetHandler(tag::kStopGetFrame, StopCapture);
  r.SetHandler(tag::kVideoRec, Record);
  r.SetHandler(tag::kRemoteVideo, RemoteVideo);
}
KVQ_SIM_DEFAULTS(camera_frames, Install);

}  // namespace

}  // namespace kvq::sim
