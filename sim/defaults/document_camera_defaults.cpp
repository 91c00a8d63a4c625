// The document camera on the signature-command channel: its status, the two
// preview channels streaming generated desk frames at 30 frames/s until the
// PC stops them, video recording answered with a real (MJPEG AVI) video, and
// the direct commands for resolutions, brightness, rotation and single frames.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/base64.h"
#include "defaults/defaults.h"
#include "devicelink/report_markers.h"
#include "devicelink/frame_message.h"
#include "devicelink/marker_channel.h"
#include "platform/thread.h"
#include "scene/scene_stream.h"
#include "scene/video_clip.h"
#include "sim/document_camera.h"
#include "sim/terminal_simulator.h"

namespace kvq::sim {
namespace {

// Both preview channels run at this rate, each on its own clock.
constexpr int kFramesPerSecond = 30;
// The index into this table is what the PC reads and sets as "ResolutionIndex"; index 0 is in
// force until it sets another.
constexpr const char* kResolutions[] = {"1280*720", "1920*1080", "640*480"};
// Must equal the number of entries above, since it bounds both the list sent and the indexes
// accepted.
constexpr int kResolutionCount = 3;

// Turns text such as "1280*720" into a 1280 x 720 size. Text of another form, a side of zero or
// less, or a side above 4096 gives an empty size, which a caller can test with empty().
cv::Size ParseResolution(const std::string& text) {
  int w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%d*%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 4096 && h <= 4096) {
    return {w, h};
  }
  return {};
}

// One streaming channel: its thread writes frame messages until stopped or
// until the link goes away.
struct Channel {
  std::thread thread;
  // Asks the thread to end. It is atomic because the thread also reads it between reports without
  // holding the lock.
  std::atomic<bool> stop{false};
  // Also cleared by the thread itself when a write fails, so it can be false while the thread
  // still waits to be joined.
  std::atomic<bool> running{false};
};

}  // namespace

// Per simulator (TerminalSimulator::State): what the camera is doing.
struct DocumentCameraState {
  std::mutex mu;
  // Shared by both channels; each waiter tests its own stop flag, so stopping one channel leaves
  // the other waiting for its next frame.
  std::condition_variable cv;
  Channel channels[2];
  bool recording = false;             // guarded by mu
  std::int64_t record_started_ms = 0;  // guarded by mu
  int resolution_index = 0;           // guarded by mu
  int brightness = 50;                // guarded by mu
  int rotation = 0;                   // guarded by mu
  // Shared by both channels and the single-frame command, so each picture takes the next number
  // whoever asks for it.
  std::atomic<int> next_frame{0};
  std::atomic<std::uint64_t> frames_sent{0};
  std::shared_ptr<const scene::SceneStream> scene;  // made on first use, guarded by mu

  // The threads use this object's members, so both must be joined before the members go;
  // destroying a joinable std::thread would also end the program.
  ~DocumentCameraState() {
    StopChannel(0);
    StopChannel(1);
  }

  // Callers must not hold mu, which is not recursive. The returned pointer keeps the scene alive,
  // so rendering happens outside the lock.
  std::shared_ptr<const scene::SceneStream> Scene() {
    std::lock_guard<std::mutex> lock(mu);
    if (!scene) scene = std::make_shared<scene::SceneStream>();
    return scene;
  }

  cv::Size CurrentSize() {
    std::lock_guard<std::mutex> lock(mu);
    return ParseResolution(kResolutions[resolution_index]);
  }

  void StopChannel(int kind) {
    Channel& c = channels[kind];
    {
      // Setting the flag under mu closes the gap between the thread's test of it and its wait;
      // otherwise the notification could fall in between and the thread would sleep on until its
      // frame is due.
      std::lock_guard<std::mutex> lock(mu);
      c.stop = true;
    }
    cv.notify_all();
    // Joined with mu released, because the thread takes mu after each frame and would otherwise
    // never get to its end. A channel that was never started has nothing to join.
    if (c.thread.joinable()) c.thread.join();
    c.running = false;
  }

  void StartChannel(int kind, std::shared_ptr<ReportStream> stream, cv::Size size) {
    // A second start replaces the running stream. The old thread must be joined first, as
    // assigning over a joinable std::thread ends the program, and only then may the stop flag be
    // cleared.
    StopChannel(kind);
    Channel& c = channels[kind];
    c.stop = false;
    // Set before the thread exists, so that the state published right after the start already
    // counts this channel.
    c.running = true;
    auto source = Scene();
    const ReportSignature answer = kind == 0 ? sig::kCameraChannel0Answer : sig::kCameraChannel1Answer;
    // The size is captured by value: a later change of resolution leaves a running stream alone
    // and counts from the next start.
    c.thread = std::thread([this, &c, stream, source, size, answer] {
      const std::int64_t start = plat::MonotonicMs();
      for (std::int64_t i = 0;; ++i) {
        const scene::StreamFrame f = source->Render(next_frame.fetch_add(1), size);
        const std::string_view jpeg(reinterpret_cast<const char*>(f.jpeg.data()), f.jpeg.size());
        for (const auto& r : BuildFrameMessageReports(answer, jpeg)) {
          // Tested for every report, so a stop takes effect in the middle of a frame; a failed
          // write ends the stream the same way.
          if (c.stop.load() || !stream->WriteReport(r.data())) {
            c.running = false;
            return;
          }
        }
        // Reached only when all reports of the frame were written, so a frame cut short is not
        // counted.
        ++frames_sent;
        // The next frame on the 30 frames/s clock (no catching up in bursts).
        const std::int64_t due = start + (i + 1) * 1000 / kFramesPerSecond;
        // Due times are worked out from the start, at 33, 66 and 100 ms for the first three, so
        // rounding does not add up. The wait releases mu and ends early on a stop.
        std::unique_lock<std::mutex> lock(mu);
        const std::int64_t wait = due - plat::MonotonicMs();
        if (wait > 0) cv.wait_for(lock, std::chrono::milliseconds(wait), [&] { return c.stop.load(); });
        if (c.stop.load()) break;
      }
      c.running = false;
    });
  }

  bool previewing() const { return channels[0].running.load() || channels[1].running.load(); }
};

namespace {

std::shared_ptr<DocumentCameraState> CameraOf(Responder& a) {
  return a.simulator().State<DocumentCameraState>();
}

// The camera members of the device information follow what the camera does,
// so the link check reports them as well.
void PublishState(Responder& a, DocumentCameraState& cam) {
  // Copied under the lock, which is released before the simulator is called, so mu is never held
  // across that call.
  bool recording;
  {
    std::lock_guard<std::mutex> lock(cam.mu);
    recording = cam.recording;
  }
  const bool previewing = cam.previewing();
  a.simulator().UpdateInfo([&](TerminalInfo& i) {
    i.isSaveVideo = recording ? 1 : 0;
    i.CameraStatus = previewing ? 1 : 0;
  });
}

void AnswerStatus(const Request& q, Responder& a) {
  auto cam = CameraOf(a);
  const TerminalInfo info = a.info();
  bool recording;
  {
    std::lock_guard<std::mutex> lock(cam->mu);
    recording = cam->recording;
  }
  JsonMessage m;
  m.AddInt("CameraStatus", info.CameraStatus);
  m.AddInt("isSaveVideo", recording ? 1 : 0);
  m.AddInt("isOpenCamera", info.isOpenCamera);
  m.AddInt("isPreviewCapture", cam->previewing() ? 1 : 0);
  a.SendSignatureMessage(sig::kCameraStatusAnswer, q.tag, m.ToText());
}

void StartChannel(const Request& q, Responder& a, int kind) {
  auto stream = a.OpenReportStream();
  // Without a stream nothing changes, and a channel already running goes on.
  if (!stream) return;
  auto cam = CameraOf(a);
  cv::Size size = cam->CurrentSize();
  // Only channel 1 can bring its own resolution, and it need not be in the table: "800*600" is
  // taken, while "5000*100" or unreadable text keeps the camera's current size.
  if (kind == 1 && q.is_json()) {
    const cv::Size asked = ParseResolution(q.JsonString("Resolution"));
    if (!asked.empty()) size = asked;
    a.Log("channel 1: camera " + std::to_string(q.JsonInt("CameraIndex")) + ", show " +
          std::to_string(q.JsonInt("IsShow")) + ", degree " + std::to_string(q.JsonInt("degree")));
  }
  a.Log("channel " + std::to_string(kind) + " streams " + std::to_string(size.width) + "x" +
        std::to_string(size.height) + " frames");
  cam->StartChannel(kind, std::move(stream), size);
  PublishState(a, *cam);
}

void StopChannel(Responder& a, int kind) {
  auto cam = CameraOf(a);
  // Returns once the thread has ended, so the state published below no longer counts this channel;
  // CameraStatus still stays 1 while the other one streams.
  cam->StopChannel(kind);
  a.Log("channel " + std::to_string(kind) + " stopped");
  PublishState(a, *cam);
}

void StartRecord(const Request&, Responder& a) {
  auto cam = CameraOf(a);
  {
    std::lock_guard<std::mutex> lock(cam->mu);
    cam->recording = true;
    // A start during a recording restarts its clock, so the video's length counts from the latest
    // start.
    cam->record_started_ms = plat::MonotonicMs();
  }
  a.Log("recording");
  PublishState(a, *cam);
}

void StopRecord(const Request&, Responder& a) {
  auto cam = CameraOf(a);
  // Stays -1 when nothing was being recorded, which keeps that case apart from a recording stopped
  // within its first millisecond.
  std::int64_t elapsed_ms = -1;
  {
    std::lock_guard<std::mutex> lock(cam->mu);
    if (cam->recording) elapsed_ms = plat::MonotonicMs() - cam->record_started_ms;
    cam->recording = false;
  }
  PublishState(a, *cam);
  if (elapsed_ms < 0) {
    // Nothing recorded: a report without the frame marker.
    ReportData r{};
    PutSignature(r.data(), sig::kCameraVideoAnswer);
    a.SendRawReport({reinterpret_cast<const char*>(r.data()), r.size()});
    return;
  }
  scene::VideoClipParams p;
  // Ten frames for each recorded second, kept between 10 and 100: 3500 ms gives 35, 400 ms gives 4
  // and is raised to 10, and 60000 ms gives 600 and is cut to 100.
  p.frames = static_cast<int>(std::clamp<std::int64_t>(elapsed_ms * 10 / 1000, 10, 100));
  const std::vector<std::uint8_t> clip = scene::MakeVideoClip(p);
  std::string bytes;
  // The reports are joined into one block so that the whole video goes out in a single send with
  // flow acknowledgements.
  for (const auto& r : BuildFrameMessageReports(
           sig::kCameraVideoAnswer, {reinterpret_cast<const char*>(clip.data()), clip.size()})) {
    bytes.append(r.begin(), r.end());
  }
  a.Log("video of " + std::to_string(p.frames) + " frames, " + std::to_string(clip.size()) + " bytes");
  SendOptions o;
  o.flow_ack = true;
  a.SendRaw(bytes, o);
}

void ForceStopRecord(const Request&, Responder& a) {
  auto cam = CameraOf(a);
  {
    std::lock_guard<std::mutex> lock(cam->mu);
    // Dropping the flag discards the recording: a normal stop after this finds nothing recorded
    // and answers without a video.
    cam->recording = false;
  }
  a.Log("recording ended without a copy");
  PublishState(a, *cam);
}

// The answer carries the command's own byte, by which it can be matched to the request.
void AnswerDirect(Responder& a, std::uint8_t command, std::string_view content) {
  a.SendSignatureMessage(sig::kDirectCommand, command, content);
}

void DirectCommand(const Request& q, Responder& a) {
  auto cam = CameraOf(a);
  switch (q.tag) {
    case sigcmd::kGetResolutions: {
      std::string list = "{\"ResolutionList\":[";
      // Every entry but the first gets a comma before it, giving
      // {"ResolutionList":["1280*720","1920*1080","640*480"],"ResolutionIndex":0} at the start.
      for (int i = 0; i < kResolutionCount; ++i) list += (i ? ",\"" : "\"") + std::string(kResolutions[i]) + "\"";
      int current;
      {
        std::lock_guard<std::mutex> lock(cam->mu);
        current = cam->resolution_index;
      }
      list += "],\"ResolutionIndex\":" + std::to_string(current) + "}";
      AnswerDirect(a, q.tag, list);
      return;
    }
    case sigcmd::kSetResolution: {
      const int index = q.JsonInt("ResolutionIndex");
      // This check keeps resolution_index valid for CurrentSize, which indexes the table without a
      // test of its own. A refused index leaves the resolution as it was.
      const bool ok = index >= 0 && index < kResolutionCount;
      if (ok) {
        std::lock_guard<std::mutex> lock(cam->mu);
        cam->resolution_index = index;
      }
      AnswerDirect(a, q.tag, ok ? "{\"ret\":0}" : "{\"ret\":-1}");
      return;
    }
    // Both commands carry one "Value" and differ only in the field it lands in and the word
    // logged.
    case sigcmd::kBrightness:
    case sigcmd::kRotateCamera: {
      const int value = q.JsonInt("Value");
      {
        std::lock_guard<std::mutex> lock(cam->mu);
        (q.tag == sigcmd::kBrightness ? cam->brightness : cam->rotation) = value;
      }
      a.Log(std::string(q.tag == sigcmd::kBrightness ? "brightness " : "rotation ") + std::to_string(value));
      AnswerDirect(a, q.tag, "{\"ret\":0}");
      return;
    }
    case sigcmd::kSingleFrame: {
      // Scene and CurrentSize each take mu themselves, so it must not be held here. The frame uses
      // the resolution set at this moment, even if a channel streams at another.
      const scene::StreamFrame f = cam->Scene()->Render(cam->next_frame.fetch_add(1), cam->CurrentSize());
      AnswerDirect(a, q.tag, util::Base64Encode(f.jpeg.data(), f.jpeg.size()));
      return;
    }
    default: {
      char b[96];
      std::snprintf(b, sizeof b, "no handler for direct command 0x%02x: not answered", q.tag);
      a.Log(b);
    }
  }
}

}  // namespace

// Counts the complete frames of both channels together; single frames from the direct command are
// not included.
std::uint64_t DocumentCameraFramesSent(TerminalSimulator& sim) {
  return sim.State<DocumentCameraState>()->frames_sent.load();
}

namespace {

// The two channels have separate signatures but share their handlers, so small lambdas supply the
// channel number.
void Install(HandlerRegistry& r) {
  r.SetSignatureHandler(sig::kCameraStatusQuery, AnswerStatus);
  r.SetSignatureHandler(sig::kCameraStartChannel0, [](const Request& q, Responder& a) { StartChannel(q, a, 0); });
  r.SetSignatureHandler(sig::kCameraStartChannel1, [](const Request& q, Responder& a) { StartChannel(q, a, 1); });
  r.SetSignatureHandler(sig::kCameraStopChannel0, [](const Request&, Responder& a) { StopChannel(a, 0); });
  r.SetSignatureHandler(sig::kCameraStopChannel1, [](const Request&, Responder& a) { StopChannel(a, 1); });
  r.SetSignatureHandler(sig::kCameraStartRecord, StartRecord);
  r.SetSignatureHandler(sig::kCameraStopRecord, StopRecord);
  r.SetSignatureHandler(sig::kCameraForceStopRecord, ForceStopRecord);
  r.SetSignatureHandler(sig::kDirectCommand, DirectCommand);
}
KVQ_SIM_DEFAULTS(document_camera, Install);

}  // namespace

}  // namespace kvq::sim
