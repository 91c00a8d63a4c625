// The control's document camera: the live preview drawn in its window, the
// selection the teller draws over it with the mouse, snapshots, recording
// and the camera's direct commands.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/base64.h"
#include "control/interface_table.h"
#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/camera_preview.h"
#include "ops/document_camera.h"

namespace {

using kvq::CKVQCtrl;

constexpr std::uintptr_t kSelectionTimer = 0x4B43;  // the 5 ms timer of the selection
constexpr int kSelectionTimerMs = 5;
constexpr std::uint32_t kSelectionColor = 0xFF00FF;

// What the workers and the host's thread share: the latest frames and what
// the window shows. Held by the workers' callbacks, so it outlives them.
struct Slots {
  std::mutex mutex;
  std::string last_shown;               // Base64 of the latest shown frame
  std::vector<std::uint8_t> last_raw;   // the latest raw frame, as received
  kvq::ops::DisplayImage display;       // the latest frame as drawn
  // Atomic because the display callback reads it on a worker without taking the mutex.
  std::atomic<kvq::plat::WindowHandle> window{0};
};

// The control's preview state (CKVQCtrl::Extension).
struct PreviewState {
  std::shared_ptr<Slots> slots = std::make_shared<Slots>();
  // Null until StateOf() first runs, which uses it as the sign that the callbacks and hooks are
  // not yet installed.
  std::unique_ptr<kvq::ops::CameraPreview> preview;
  std::unique_ptr<kvq::ops::DocumentCamera> camera;
  // Host thread only:
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the selection, window pixels
  // Starts true so that timer ticks request no repaint until the mouse has changed the selection.
  bool selection_drawn = true;
  bool timer = false;
  ~PreviewState() { preview.reset(); }  // joins the workers before the slots go
};

// Both axes must differ: a drag from (10,10) to (50,10) has no height and counts as no selection.
bool HasSelection(const PreviewState& s) { return s.x1 != s.x0 && s.y1 != s.y0; }

bool HandleWindowMessage(CKVQCtrl& ctrl, PreviewState& s, std::uint32_t msg, std::uintptr_t wparam,
                         std::intptr_t lparam) {
  const kvq::Rect client = ctrl.client_rect();
  switch (msg) {
    case kvq::plat::kWmLButtonDown:
      // A press collapses the selection to one point, so a plain click removes the previous
      // rectangle.
      s.x0 = s.x1 = kvq::plat::MouseX(lparam);
      s.y0 = s.y1 = kvq::plat::MouseY(lparam);
      s.selection_drawn = false;
      return true;
    case kvq::plat::kWmMouseMove: {
      const int x = kvq::plat::MouseX(lparam), y = kvq::plat::MouseY(lparam);
      // The right and bottom edges are exclusive: with a client area of {0,0,640,480}, x = 639
      // moves the corner and x = 640 is ignored. An ignored move leaves the last accepted corner
      // in place and still counts as handled.
      if (wparam != kvq::plat::kMkLButton || x < client.left || x >= client.right || y < client.top ||
          y >= client.bottom) {
        return true;
      }
      s.x1 = x;
      s.y1 = y;
      s.selection_drawn = false;
      return true;
    }
    case kvq::plat::kWmTimer:
      if (wparam != kSelectionTimer) return false;
      // The rectangle goes over the preview with the next painting.
      if (!s.selection_drawn) {
        // Mouse moves only clear this flag, so several moves between two ticks cost a single
        // repaint.
        s.selection_drawn = true;
        kvq::plat::InvalidateWindow(ctrl.paint_window());
      }
      return true;
    default:
      return false;
  }
}

// Host thread only. The returned reference outlives the local shared_ptr because the control keeps
// the state among its extensions. The first call creates both camera objects and installs the
// display callback, paint overlay and window hook; later calls only refresh the window handle.
PreviewState& StateOf(CKVQCtrl& ctrl) {
  std::shared_ptr<PreviewState> state = ctrl.Extension<PreviewState>();
  PreviewState& s = *state;
  if (!s.preview) {
    s.preview = std::make_unique<kvq::ops::CameraPreview>(ctrl.session());
    s.camera = std::make_unique<kvq::ops::DocumentCamera>(ctrl.session());
    std::shared_ptr<Slots> slots = s.slots;
    // The callback captures the shared slots and neither the control nor its state, so a worker
    // can still run it while those are going away. The lock ends before the window is invalidated,
    // since painting takes the same mutex.
    s.preview->SetDisplay([slots](int, kvq::ops::DisplayImage image) {
      {
        std::lock_guard<std::mutex> lock(slots->mutex);
        slots->display = std::move(image);
      }
      kvq::plat::InvalidateWindow(slots->window.load());
    });
    PreviewState* raw_state = &s;
    ctrl.SetPaintOverlay([slots, raw_state](kvq::PaintSurface& surface, const kvq::Rect& bounds) {
      {
        // Held during the drawing because DrawImage reads the pixels in place, and a worker could
        // otherwise replace the image under it.
        std::lock_guard<std::mutex> lock(slots->mutex);
        const kvq::ops::DisplayImage& d = slots->display;
        if (!d.bgrx.empty()) surface.DrawImage(bounds, d.bgrx.data(), d.width, d.height);
      }
      const PreviewState& st = *raw_state;
      if (st.timer && HasSelection(st)) {
        // A drag may run in any direction, so the corners are put in order: from (200,150) to
        // (50,40) gives {50,40,200,150}.
        surface.FrameRect({std::min(st.x0, st.x1), std::min(st.y0, st.y1), std::max(st.x0, st.x1),
                           std::max(st.y0, st.y1)},
                          kSelectionColor);
      }
    });
    ctrl.SetWindowHook([&ctrl, raw_state](std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
      return HandleWindowMessage(ctrl, *raw_state, msg, wparam, lparam);
    });
  }
  // Set on every call, not just the first, so that workers invalidate the window the control
  // paints in now.
  s.slots->window = ctrl.paint_window();
  return s;
}

// The shown-frame callback: stores the frame and fires OnAfterKVQ_StartPreview
// on the host's thread, waiting until it has been fired.
int PreviewMessage() {
  const kvq::EventInfo* event = kvq::FindEvent("OnAfterKVQ_StartPreview");
  return event ? event->message_n : 0;
}

kvq::ops::FrameCallback ShownFrames(CKVQCtrl& ctrl, const std::shared_ptr<Slots>& slots) {
  // The completion holds only the control's id and the message number, so the worker keeps no
  // pointer to the control.
  kvq::Completion done = ctrl.MakeCompletion(PreviewMessage());
  return [slots, done](const std::uint8_t* bytes, std::size_t n) {
    std::string b64 = kvq::util::Base64Encode(bytes, n);
    {
      // The lock must end before done() is called. The worker waits there for the host's handler,
      // and a handler that calls KVQ_SnapPreview takes this same mutex; holding it would deadlock
      // the two threads.
      std::lock_guard<std::mutex> lock(slots->mutex);
      slots->last_shown = b64;
    }
    done(0, {{std::move(b64)}, {}});
  };
}

kvq::ops::FrameCallback RawFrames(const std::shared_ptr<Slots>& slots) {
  return [slots](const std::uint8_t* bytes, std::size_t n) {
    std::lock_guard<std::mutex> lock(slots->mutex);
    // The bytes are copied, so the pointer is not needed after the callback returns.
    slots->last_raw.assign(bytes, bytes + n);
  };
}

// Common path of the start methods. The shown-frame callback is set for each of them; without raw,
// this channel leaves last_raw as it was.
std::int32_t StartChannel(CKVQCtrl& ctrl, int kind, int camera_index, int show, std::string resolution,
                          bool raw) {
  PreviewState& s = StateOf(ctrl);
  kvq::ops::StartArgs args;
  args.camera_index = camera_index;
  args.show = show;
  args.resolution = std::move(resolution);
  args.shown = ShownFrames(ctrl, s.slots);
  if (raw) args.raw = RawFrames(s.slots);
  return s.preview->Start(kind, std::move(args));
}

std::int32_t StartPreview(CKVQCtrl& ctrl, std::int32_t type) {
  PreviewState& s = StateOf(ctrl);
  // The result also decides whether the overlay draws the selection, so without a running timer no
  // rectangle appears.
  s.timer = kvq::plat::SetTimer(ctrl.paint_window(), kSelectionTimer, kSelectionTimerMs);
  // Any non-zero type means kind 1, and StopPreview maps it the same way, so a start and a stop
  // with the same type reach the same channel.
  return StartChannel(ctrl, type == 0 ? 0 : 1, s.preview->camera_index(), 0, "", true);
}

std::int32_t StartPreviewShow(CKVQCtrl& ctrl, std::int32_t CameraIndex) {
  return StartChannel(ctrl, 1, CameraIndex, 1, "", false);
}

std::int32_t LowResolutionPreview(CKVQCtrl& ctrl) {
  PreviewState& s = StateOf(ctrl);
  return StartChannel(ctrl, 1, s.preview->camera_index(), 0, "640*480", true);
}

std::int32_t StopPreview(CKVQCtrl& ctrl, std::int32_t type) {
  PreviewState& s = StateOf(ctrl);
  kvq::plat::KillTimer(ctrl.paint_window(), kSelectionTimer);
  s.timer = false;
  // The selection is shared by both kinds, so stopping either one clears it and a later snapshot
  // is not cut to an old rectangle.
  s.x0 = s.y0 = s.x1 = s.y1 = 0;
  const int kind = type == 0 ? 0 : 1;
  // Called from the preview's own event, the worker waits for this very
  // call to return: it is told to end and joined later.
  s.preview->Stop(kind, CKVQCtrl::FiringEventMessage() != PreviewMessage());
  {
    // Cleared after Stop(), so a frame that arrives while a joined worker is ending is removed
    // too. Only the drawn image goes: last_shown and last_raw stay, and KVQ_SnapPreview can still
    // return the last frame.
    std::lock_guard<std::mutex> lock(s.slots->mutex);
    s.slots->display = {};
  }
  kvq::plat::InvalidateWindow(ctrl.paint_window());
  return 0;
}

std::string SnapPreview(CKVQCtrl& ctrl, std::int32_t IsAutoCut) {
  PreviewState& s = StateOf(ctrl);
  std::string result;
  std::vector<std::uint8_t> raw;
  {
    // Both frames are copied in one locked step, so the image work below does not hold up the
    // workers.
    std::lock_guard<std::mutex> lock(s.slots->mutex);
    result = s.slots->last_shown;
    raw = s.slots->last_raw;
  }
  // A drawn selection wins over IsAutoCut. With neither, or when auto cut is asked for before a
  // raw frame has arrived, the last shown frame is returned, which is "" if there has been none.
  if (HasSelection(s)) {
    const kvq::Rect c = ctrl.client_rect();
    // The corners are in window pixels, so the client size goes along to give them their scale.
    return kvq::ops::SnapSelection(raw, s.x0, s.y0, s.x1, s.y1, c.right - c.left, c.bottom - c.top);
  }
  if (IsAutoCut != 0 && !raw.empty()) return kvq::ops::SnapAutoCut(raw);
  return result;
}

// Going through StateOf() means that a direct camera command also works before a preview has been
// started.
kvq::ops::DocumentCamera& CameraOf(CKVQCtrl& ctrl) { return *StateOf(ctrl).camera; }

KVQ_REGISTER_METHOD(KVQ_StartPreview, StartPreview);
KVQ_REGISTER_METHOD(KVQ_StartPreviewShow, StartPreviewShow);
KVQ_REGISTER_METHOD(KVQ_LowResolutionPreview, LowResolutionPreview);
KVQ_REGISTER_METHOD(KVQ_StopPreview, StopPreview);
KVQ_REGISTER_METHOD(KVQ_SnapPreview, SnapPreview);
KVQ_REGISTER_METHOD(KVQ_GetPreviewFrame, ([](CKVQCtrl& c) { return CameraOf(c).GetPreviewFrame(); }));
// The explicit result type matters: InvokeMethod turns a kLong method's result into an exception
// status if the handler's value is not a std::int32_t.
KVQ_REGISTER_METHOD(KVQ_StartRecord, ([](CKVQCtrl& c, const std::string& FileName) -> std::int32_t { return CameraOf(c).StartRecord(FileName); }));
KVQ_REGISTER_METHOD(KVQ_StopRecord, ([](CKVQCtrl& c) -> std::int32_t { return CameraOf(c).StopRecord(); }));
KVQ_REGISTER_METHOD(KVQ_ForceStopRecord, ([](CKVQCtrl& c) -> std::int32_t { return CameraOf(c).ForceStopRecord(); }));
KVQ_REGISTER_METHOD(KVQ_GetIsRecord, ([](CKVQCtrl& c) -> std::int32_t { return CameraOf(c).GetIsRecord(); }));
KVQ_REGISTER_METHOD(KVQ_GetCamera, ([](CKVQCtrl& c) { return CameraOf(c).GetCamera(); }));
KVQ_REGISTER_METHOD(KVQ_SetCamera, ([](CKVQCtrl& c, std::int32_t ResolutionIndex) -> std::int32_t { return CameraOf(c).SetCamera(ResolutionIndex); }));
KVQ_REGISTER_METHOD(KVQ_AdjustBrightness, ([](CKVQCtrl& c, std::int32_t Value) -> std::int32_t { return CameraOf(c).AdjustBrightness(Value); }));
KVQ_REGISTER_METHOD(KVQ_RotateCamera, ([](CKVQCtrl& c, std::int32_t Value) -> std::int32_t { return CameraOf(c).RotateCamera(Value); }));
KVQ_REGISTER_METHOD(SetPreviewCamera, ([](CKVQCtrl& c, std::int32_t CameraIndex) -> std::int32_t {
  StateOf(c).preview->SetCameraIndex(CameraIndex);
  return 0;
}));
KVQ_REGISTER_METHOD(KVQ_SetAutoCut, ([](CKVQCtrl& c, std::int32_t IsAutoCut) -> std::int32_t {
  StateOf(c).preview->SetAutoCut(IsAutoCut);
  return 0;
}));
KVQ_REGISTER_METHOD(KVQ_SetMirrorImage, ([](CKVQCtrl& c, std::int32_t flag) -> std::int32_t {
  StateOf(c).preview->SetMirror(flag);
  return 0;
}));
KVQ_REGISTER_METHOD(CutScreen, ([](CKVQCtrl& c, std::int32_t flag) -> std::int32_t {
  StateOf(c).preview->SetCrop(flag);
  return 0;
}));
KVQ_REGISTER_METHOD(KVQ_SetDegree, ([](CKVQCtrl& c, std::int32_t degree) -> std::int32_t {
  StateOf(c).preview->SetDegree(degree);
  // The degree is also stored in the session settings, so code that works from the session sees
  // the same value as the preview.
  c.session()->UpdateSettings([degree](kvq::SessionSettings& s) { s.degree = degree; });
  return 0;
}));
KVQ_REGISTER_METHOD(vSetRotate, ([](CKVQCtrl& c, std::int32_t Rotate) { StateOf(c).preview->AddRotation(Rotate); }));
KVQ_REGISTER_METHOD(vZoomIn, ([](CKVQCtrl& c) { StateOf(c).preview->ZoomIn(); }));
KVQ_REGISTER_METHOD(vZoomOut, ([](CKVQCtrl& c) { StateOf(c).preview->ZoomOut(); }));

}  // namespace
