// The preview channels: their workers, the frame processing and the
// snapshots taken from a raw frame.
#include "ops/camera_preview.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/base64.h"
#include "common/result_codes.h"
#include "correct_image/find_edge2.h"
#include "devicelink/report_markers.h"
#include "devicelink/frame_message.h"
#include "devicelink/json_message.h"
#include "devicelink/marker_channel.h"
#include "ops/document_camera.h"
#include "pictures/codecs.h"
#include "platform/cpu_clock.h"
#include "platform/fs.h"
#include "platform/ui.h"
#include "util/picture_decode.h"
#include "util/picture_size.h"

namespace kvq::ops {
namespace {

// Frames are a few hundred kilobytes; a longer declared length is refused
// without allocating it.
constexpr std::size_t kFrameLimit = 32u << 20;
// A frame broken off by the terminal is given up after this long.
constexpr int kFrameGapMs = 3000;
// Attempts to find the terminal are this far apart.
constexpr int kRetryMs = 1000;
constexpr int kJpegQuality = 90;
// The crop of channel 0 (left, top, right, bottom).
const cv::Rect kCropArea(400, 90, 880 - 400, 780 - 90);
// Zoom steps below this leave the frame unscaled.
constexpr int kSmallestZoom = -79;

// Signals that a worker has ended; the one who stops it waits on it while
// still handling what the worker sends to its windows.
struct EndSignal {
  plat::WaitableFlag flag;
};

std::string NativeOf(const char* gbk_path) { return plat::NativePath(gbk_path); }

bool EncodeJpeg(const cv::Mat& image, std::vector<std::uint8_t>* out) {
  return !image.empty() &&
         kvq::pictures::Encode(".jpg", image, *out, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality});
}

std::string JpegBase64(const cv::Mat& image) {
  std::vector<std::uint8_t> jpeg;
  if (!EncodeJpeg(image, &jpeg)) return {};
  return util::Base64Encode(jpeg.data(), jpeg.size());
}

// The decoded picture as an image without copying it; valid while `picture`
// keeps its pixels.
cv::Mat BgrView(util::DecodedPicture& picture) {
  return cv::Mat(picture.height, picture.width, CV_8UC3, picture.pixels.data());
}

// Steps that change the frame before it is drawn; without them the frame is
// drawn as decoded.
bool ChangesBeforeDrawing(const FrameSteps& steps) {
  return steps.auto_cut || (steps.zoom_steps != 0 && steps.zoom_steps >= kSmallestZoom) ||
         ((steps.rotation % 360) + 360) % 360 != 0;
}

// The layout a frame is decoded to: the one drawn when it is drawn as
// decoded, else the one the steps work on.
util::PixelLayout LayoutFor(const FrameSteps& steps, bool drawn) {
  return drawn && !ChangesBeforeDrawing(steps) ? util::PixelLayout::kBgrx : util::PixelLayout::kBgr;
}

// Writes the image to `in`, runs the document finder on it, reads its
// angle and corners. False when the files cannot be used.
bool FindEdge(const cv::Mat& image, const char* in, const char* out, double* angle,
              std::array<float, 8>* corners) {
  const std::string in_path = NativeOf(in);
  if (!kvq::pictures::Write(in_path, image)) return false;
  double a = 0;
  std::array<float, 8> c{};
  if (findEdge2(30, in_path.c_str(), NativeOf(out).c_str(), "", &a, c.data()) < 0) return false;
  *angle = a;
  *corners = c;
  return true;
}

// Frames the zoom or the turn would make larger than any decoded picture are
// skipped: a long, thin frame turned by 45 degrees needs a square of its
// length, and every zoom step adds a hundredth of the frame's side.
bool WithinPictureLimit(double width, double height) {
  return width * height <= static_cast<double>(util::kMaxPicturePixels);
}

cv::Mat Zoom(const cv::Mat& frame, int steps) {
  const double scale = (steps + 100) / 100.0;
  if (!WithinPictureLimit(frame.cols * scale, frame.rows * scale)) return {};
  const cv::Size scaled(std::max(1, static_cast<int>(frame.cols * scale)),
                        std::max(1, static_cast<int>(frame.rows * scale)));
  cv::Mat resized;
  cv::resize(frame, resized, scaled, 0, 0, cv::INTER_NEAREST);
  cv::Mat canvas(frame.size(), CV_8UC3, cv::Scalar(128, 128, 128));
  // The part of the scaled frame that lands on the canvas, centred.
  const int dx = (canvas.cols - resized.cols) / 2;
  const int dy = (canvas.rows - resized.rows) / 2;
  const cv::Rect on_canvas = cv::Rect(dx, dy, resized.cols, resized.rows) & cv::Rect({0, 0}, canvas.size());
  const cv::Rect from(on_canvas.x - dx, on_canvas.y - dy, on_canvas.width, on_canvas.height);
  resized(from).copyTo(canvas(on_canvas));
  return canvas;
}

// Turns the frame clockwise by `degrees`, keeping all of it.
cv::Mat Rotate(const cv::Mat& frame, int degrees) {
  cv::Mat out;
  switch (degrees) {
    case 90: cv::rotate(frame, out, cv::ROTATE_90_CLOCKWISE); return out;
    case 180: cv::rotate(frame, out, cv::ROTATE_180); return out;
    case 270: cv::rotate(frame, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
    default: break;
  }
  const cv::Point2f centre(frame.cols / 2.0f, frame.rows / 2.0f);
  cv::Mat m = cv::getRotationMatrix2D(centre, -degrees, 1.0);
  const cv::Rect2f box = cv::RotatedRect(centre, frame.size(), static_cast<float>(degrees)).boundingRect2f();
  if (!WithinPictureLimit(box.width, box.height)) return {};
  m.at<double>(0, 2) += box.width / 2.0 - centre.x;
  m.at<double>(1, 2) += box.height / 2.0 - centre.y;
  cv::warpAffine(frame, out, m, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
  return out;
}

// The steps on a frame already decoded into `picture` in `layout`
// (LayoutFor): `jpeg` is the frame as it arrived, handed on as it is when no
// step changes it.
bool ProcessDecoded(const std::uint8_t* jpeg, std::size_t length, util::DecodedPicture& picture,
                    util::PixelLayout layout, const FrameSteps& steps, std::vector<std::uint8_t>* shown,
                    DisplayImage* display, double* angle, std::array<float, 8>* corners) {
  cv::Mat frame;
  if (layout == util::PixelLayout::kBgrx) {
    display->width = picture.width;
    display->height = picture.height;
    display->bgrx = std::move(picture.pixels);
    picture.pixels.clear();
    if (!steps.crop && !steps.mirror) {
      shown->assign(jpeg, jpeg + length);
      return true;
    }
    cv::cvtColor(cv::Mat(display->height, display->width, CV_8UC4, display->bgrx.data()), frame,
                 cv::COLOR_BGRA2BGR);
    display = nullptr;
  } else {
    frame = BgrView(picture);
  }
  bool changed = false;
  if (steps.auto_cut) {
    double a = 0;
    std::array<float, 8> c{};
    if (FindEdge(frame, kPreviewCutIn, kPreviewCutOut, &a, &c)) {
      cv::Mat cut = kvq::pictures::Read(NativeOf(kPreviewCutOut), cv::IMREAD_COLOR);
      if (!cut.empty()) {
        frame = cut;
        changed = true;
      }
      if (angle) *angle = a;
      if (corners) *corners = c;
    }
  }
  if (steps.zoom_steps != 0 && steps.zoom_steps >= kSmallestZoom) {
    frame = Zoom(frame, steps.zoom_steps);
    if (frame.empty()) return false;
    changed = true;
  }
  const int r = ((steps.rotation % 360) + 360) % 360;
  if (r != 0) {
    frame = Rotate(frame, r);
    if (frame.empty()) return false;
    changed = true;
  }
  if (display != nullptr) {
    display->width = frame.cols;
    display->height = frame.rows;
    display->bgrx.resize(static_cast<std::size_t>(frame.cols) * frame.rows * 4);
    cv::Mat bgrx(frame.rows, frame.cols, CV_8UC4, display->bgrx.data());
    cv::cvtColor(frame, bgrx, cv::COLOR_BGR2BGRA);
  }
  if (steps.crop) {
    const cv::Rect area = kCropArea & cv::Rect({0, 0}, frame.size());
    if (area.area() > 0) {
      frame = frame(area).clone();
      changed = true;
    }
  }
  if (steps.mirror) {
    cv::flip(frame, frame, 1);
    changed = true;
  }
  if (changed) return EncodeJpeg(frame, shown);
  shown->assign(jpeg, jpeg + length);
  return true;
}

}  // namespace

bool ProcessFrame(const std::uint8_t* jpeg, std::size_t length, const FrameSteps& steps,
                  std::vector<std::uint8_t>* shown, DisplayImage* display, double* angle,
                  std::array<float, 8>* corners) {
  const util::PixelLayout layout = LayoutFor(steps, display != nullptr);
  util::DecodedPicture picture;
  if (!util::DecodeColourPicture(jpeg, length, layout, &picture)) return false;
  return ProcessDecoded(jpeg, length, picture, layout, steps, shown, display, angle, corners);
}

CameraPreview::CameraPreview(std::shared_ptr<DeviceSession> session) : session_(std::move(session)) {
  for (int i = 0; i < 2; ++i) {
    channels_[static_cast<std::size_t>(i)] = std::make_unique<Channel>();
    channels_[static_cast<std::size_t>(i)]->kind = i;
  }
}

CameraPreview::~CameraPreview() {
  for (auto& c : channels_) EndWorker(*c, true);
}

void CameraPreview::SetDegree(int degree) {
  for (auto& c : channels_) c->settings.degree = degree;
}
void CameraPreview::AddRotation(int degrees) {
  for (auto& c : channels_) c->settings.rotation += degrees;
}
void CameraPreview::ZoomIn() {
  for (auto& c : channels_) ++c->settings.zoom_steps;
}
void CameraPreview::ZoomOut() {
  for (auto& c : channels_) --c->settings.zoom_steps;
}

void CameraPreview::SetDisplay(DisplayCallback display) {
  std::lock_guard<std::mutex> lock(display_mutex_);
  display_ = std::move(display);
}

bool CameraPreview::running(int kind) const { return channels_[kind ? 1 : 0]->alive.load(); }

int CameraPreview::Start(int kind, StartArgs args) {
  Channel& c = channel(kind);
  if (c.kind == 1) {
    CameraStatus status;
    if (int rc = QueryCameraStatus(*session_, &status); rc != kOk) return rc;
    if (status.isOpenCamera == 1) {
      plat::MessageBox(kCameraInUse);
      return kErrProtocol;
    }
  }
  auto take_settings = [&] {
    c.settings.camera_index = args.camera_index;
    c.settings.show = args.show;
    c.shown = std::move(args.shown);
    c.raw = std::move(args.raw);
    c.resolution = args.resolution.substr(0, 100);
  };
  {
    // A running worker takes the new settings with its next frame.
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.alive.load() && !c.stop.load()) {
      take_settings();
      return kOk;
    }
  }
  // A worker that ended on its own, or one told to stop without waiting.
  EndWorker(c, true);
  std::lock_guard<std::mutex> lock(c.mutex);
  take_settings();
  c.stop = false;
  auto signal = std::make_shared<EndSignal>();
  c.ended = signal;
  c.alive = true;
  try {
    c.thread = std::thread([this, &c, signal] {
      Run(c);
      c.alive = false;
      signal->flag.Set();
    });
  } catch (const std::system_error&) {
    c.alive = false;
    c.ended.reset();
    return kErrInvalidArg;
  }
  return kOk;
}

void CameraPreview::EndWorker(Channel& c, bool wait) {
  std::shared_ptr<EndSignal> signal;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.stop = true;
    if (c.endpoint != nullptr) c.endpoint->Interrupt();
    if (!wait) return;
    signal = std::static_pointer_cast<EndSignal>(c.ended);
    c.ended.reset();
    thread = std::move(c.thread);
  }
  if (!thread.joinable()) return;
  // The worker may be delivering a frame to this very thread: handle what it
  // sends while waiting for it to end.
  if (signal) signal->flag.Wait();
  thread.join();
}

int CameraPreview::Stop(int kind, bool wait) {
  Channel& c = channel(kind);
  EndWorker(c, wait);
  DeviceSession::TemporaryEndpoint temp(*session_);
  if (!temp.Open()) return kOk;
  // A stop is its signature alone: the channel is in the signature, and only
  // channel 1's start carries the kind byte.
  (void)SendSignatureMessage(temp.get(), c.kind == 0 ? sig::kCameraStopChannel0 : sig::kCameraStopChannel1,
                             0, {});
  return kOk;
}

void CameraPreview::Run(Channel& c) {
  std::mutex wait_mutex;
  std::condition_variable wait_cv;
  while (!c.stop.load()) {
    DeviceSession::TemporaryEndpoint temp(*session_);
    if (!temp.Open()) {
      // Not attached (yet): try again, a stop ends the wait.
      for (int waited = 0; waited < kRetryMs && !c.stop.load(); waited += 50) {
        std::unique_lock<std::mutex> lock(wait_mutex);
        wait_cv.wait_for(lock, std::chrono::milliseconds(50));
      }
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      if (c.stop.load()) break;
      c.endpoint = &temp.get();
    }
    const bool go_on = ReadFrames(c, temp.get());
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      c.endpoint = nullptr;
    }
    if (!go_on) break;
  }
}

bool CameraPreview::ReadFrames(Channel& c, HidEndpoint& ep) {
  int rc;
  if (c.kind == 0) {
    rc = SendSignatureMessage(ep, sig::kCameraStartChannel0, 0, {});
  } else {
    JsonMessage m;
    std::string resolution;
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      resolution = c.resolution;
    }
    m.AddInt("CameraIndex", c.settings.camera_index.load());
    m.AddInt("IsShow", c.settings.show.load());
    m.AddString("Resolution", resolution);
    m.AddInt("degree", c.settings.degree.load());
    rc = SendSignatureMessage(ep, sig::kCameraStartChannel1, 1, m.ToText());
  }
  if (rc != kOk) return false;
  const ReportSignature answer = c.kind == 0 ? sig::kCameraChannel0Answer : sig::kCameraChannel1Answer;
  FrameMessageAssembler frame(kFrameLimit);
  std::vector<std::uint8_t> shown;
  // Frames of one size decode into the same pixels, frame after frame.
  util::DecodedPicture picture;
  while (!c.stop.load()) {
    // Between frames the worker waits as long as the terminal takes; inside
    // one a long gap means the terminal broke it off.
    if (ep.ReadRawReport(frame.in_progress() ? kFrameGapMs : -1) != kOk) {
      if (frame.in_progress() && !c.stop.load()) {
        frame.Reset();
        continue;
      }
      return false;
    }
    if (!HasSignature(ep.input_data(), answer)) continue;
    if (frame.Feed(ep.input_data()) != FrameMessageAssembler::Step::kComplete) continue;
    c.arrival_us = plat::MonotonicMicros();
    const std::vector<std::uint8_t>& jpeg = frame.file();
    FrameCallback raw, on_shown;
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      raw = c.raw;
      on_shown = c.shown;
    }
    FrameSteps steps;
    steps.zoom_steps = c.settings.zoom_steps.load();
    steps.rotation = c.settings.rotation.load();
    steps.crop = c.settings.crop.load() != 0;
    steps.mirror = c.settings.mirror.load() != 0;
    steps.auto_cut = c.settings.auto_cut.load() != 0;
    DisplayCallback display;
    {
      std::lock_guard<std::mutex> lock(display_mutex_);
      display = display_;
    }
    // Each frame is decoded once, into the layout it is drawn in when nothing
    // changes it first. Only frames that decode are passed on.
    const util::PixelLayout layout = LayoutFor(steps, static_cast<bool>(display));
    if (!util::DecodeColourPicture(jpeg.data(), jpeg.size(), layout, &picture)) continue;
    if (raw) raw(jpeg.data(), jpeg.size());
    DisplayImage image;
    double angle = c.angle;
    std::array<float, 8> corners = c.corners;
    if (!ProcessDecoded(jpeg.data(), jpeg.size(), picture, layout, steps, &shown, display ? &image : nullptr,
                        &angle, &corners)) {
      continue;
    }
    c.angle = angle;
    c.corners = corners;
    if (c.stop.load()) break;
    if (display) display(c.kind, std::move(image));
    if (on_shown) on_shown(shown.data(), shown.size());
    c.cpu_us = plat::ThreadCpuMicros();
  }
  return false;
}

std::string SnapSelection(const std::vector<std::uint8_t>& raw, int x0, int y0, int x1, int y1, int client_w,
                          int client_h) {
  if (client_w <= 0 || client_h <= 0) return {};
  util::DecodedPicture picture;
  if (!util::DecodeColourPicture(raw.data(), raw.size(), util::PixelLayout::kBgr, &picture)) return {};
  const cv::Mat image = BgrView(picture);
  // Window pixels to image pixels, whichever way the selection was dragged.
  auto to_x = [&](int x) { return static_cast<int>(static_cast<std::int64_t>(image.cols) * x / client_w); };
  auto to_y = [&](int y) { return static_cast<int>(static_cast<std::int64_t>(image.rows) * y / client_h); };
  const int left = to_x(std::min(x0, x1)), right = to_x(std::max(x0, x1));
  const int top = to_y(std::min(y0, y1)), bottom = to_y(std::max(y0, y1));
  const cv::Rect area = cv::Rect(left, top, right - left, bottom - top) & cv::Rect({0, 0}, image.size());
  if (area.area() <= 0) return {};
  return JpegBase64(image(area));
}

std::string SnapAutoCut(const std::vector<std::uint8_t>& raw) {
  util::DecodedPicture picture;
  if (!util::DecodeColourPicture(raw.data(), raw.size(), util::PixelLayout::kBgr, &picture)) return {};
  const cv::Mat image = BgrView(picture);
  double angle = 0;
  std::array<float, 8> c{};
  if (!FindEdge(image, kSnapCutIn, kSnapCutOut, &angle, &c)) return {};
  // Turn the document upright (size kept, uncovered corners filled with the
  // desk's colour at the border), then find it again and cut to its corners.
  const cv::Point2f centre(image.cols / 2.0f, image.rows / 2.0f);
  cv::Mat upright;
  cv::warpAffine(image, upright, cv::getRotationMatrix2D(centre, -angle, 1.0), image.size(), cv::INTER_LINEAR,
                 cv::BORDER_REPLICATE);
  if (!FindEdge(upright, kSnapCutIn, kSnapCutOut, &angle, &c)) return {};
  const float left = std::max(0.0f, std::min({c[0], c[2], c[4], c[6]}));
  const float top = std::max(0.0f, std::min({c[1], c[3], c[5], c[7]}));
  const float right = std::max({c[0], c[2], c[4], c[6]});
  const float bottom = std::max({c[1], c[3], c[5], c[7]});
  const cv::Rect area = cv::Rect(cv::Point(cvRound(left), cvRound(top)), cv::Point(cvRound(right), cvRound(bottom))) &
                        cv::Rect({0, 0}, upright.size());
  if (area.area() <= 0) return {};
  return JpegBase64(upright(area));
}

}  // namespace kvq::ops
