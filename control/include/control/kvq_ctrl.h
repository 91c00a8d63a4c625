// The control: owns the device session, reads the control's settings, turns
// the completions of asynchronous operations into events on the host's
// thread, and answers the automation interface (the table in
// interface_table.h, implementations registered through method_registry.h).
//
// Threading: the control is apartment-threaded. It is created, invoked,
// painted and destroyed on one host thread, which must pump its messages
// (plat::PumpMessages) for events to fire. Workers reach it only through
// completions from MakeCompletion()/StartAsync(), which are safe to call from
// any thread at any time, also after the control is gone.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "ops/async_op.h"
#include "control/interface_types.h"
#include "devicelink/device_session.h"
#include "platform/ui.h"

namespace kvq {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const Rect&) const = default;
};

// Where painting goes. Headless hosts may pass nothing.
class PaintSurface {
 public:
  virtual ~PaintSurface() = default;
  virtual void FillRect(const Rect& rect, std::uint32_t colorref) = 0;
  // A picture of width x height 32-bit pixels (bytes B, G, R, unused)
  // stretched onto `dest`. Surfaces that cannot show pictures ignore it.
  virtual void DrawImage(const Rect& /*dest*/, const std::uint8_t* /*bgrx*/, int /*width*/, int /*height*/) {}
  // The outline of `rect` with a 1-pixel solid pen.
  virtual void FrameRect(const Rect& /*rect*/, std::uint32_t /*colorref*/) {}
};

// Window messages the control does not turn into events (timers, the mouse
// on its window) go to this hook on the host's thread; true when handled.
using WindowHook = std::function<bool(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam)>;

// Receives the control's events on the host's thread. Texts are UTF-8.
using EventSink = std::function<void(int dispid, const std::vector<Variant>& args)>;

class CKVQCtrl {
 public:
  CKVQCtrl();
  ~CKVQCtrl();
  CKVQCtrl(const CKVQCtrl&) = delete;
  CKVQCtrl& operator=(const CKVQCtrl&) = delete;

  // ---- automation boundary (texts UTF-8)
  InvokeResult Invoke(int dispid, const std::vector<Variant>& args);
  InvokeResult Invoke(std::string_view name, const std::vector<Variant>& args);
  void SetEventSink(EventSink sink);
  // The library, its interfaces and their members as ODL text.
  static std::string InterfaceDescription();

  // ---- the control's own methods
  void AboutBox();
  std::int32_t KVQ_Bind(std::int32_t DeviceNum);

  // ---- painting: fills the invalid part with the back colour and remembers
  // the client rectangle.
  void OnDraw(const Rect& bounds, const Rect& invalid, PaintSurface* surface = nullptr);
  // Drawn after the background (the camera preview draws its frames here).
  void SetPaintOverlay(std::function<void(PaintSurface& surface, const Rect& bounds)> overlay);
  // Receives the window messages that are not events (see WindowHook).
  void SetWindowHook(WindowHook hook);
  // The window the control paints in: its own window when it has one, else
  // its message window (timers still run there).
  plat::WindowHandle paint_window() const { return control_window_ != 0 ? control_window_ : window_; }
  // The control's own window (a real one with the desktop backend, a record
  // headless): width x height pixels, painted through OnDraw, shown at once,
  // destroyed with the control. Host thread; one window per control.
  plat::WindowHandle CreateControlWindow(int width, int height);
  Rect client_rect() const { return client_rect_; }
  std::uint32_t back_color() const { return back_color_; }

  // ---- for method implementations
  const std::shared_ptr<DeviceSession>& session() const { return session_; }
  const std::string& module_dir() const { return module_dir_; }    // GBK, ends in a separator
  const std::string& config_path() const { return config_path_; }  // GBK
  plat::WindowHandle window() const { return window_; }
  // Is this the control that receives events?
  bool IsCurrent() const;
  // The window message (WM_USER + n: n) whose event the calling thread is
  // firing right now, 0 outside an event: a method called from an event
  // handler can tell that the worker behind that event waits for it.
  static int FiringEventMessage();

  // Starts an asynchronous operation whose outcome fires the event delivered
  // by WM_USER + message_n: prepare (its non-zero result is returned, nothing
  // starts), then the worker (no thread: "创建线程失败!" and -1). Returns 0
  // once the worker runs. -1 as well when message_n delivers no event.
  int StartAsync(int message_n, AsyncOp op);
  // The completion that turns (code, values) into the event delivered by
  // WM_USER + message_n. For operations that start their own worker.
  Completion MakeCompletion(int message_n) const;
  // The same for the method being invoked: its event (and that event's
  // window message) is the one the interface table names for the method, so
  // a method never has to know a message number. Outside an invocation, or
  // for a method without a posted event, the completion delivers nothing and
  // StartAsync returns -1.
  Completion MakeCompletion() const;
  int StartAsync(AsyncOp op);
  // Fires an event at once (the methods that report through their event
  // before they return). Host thread only; texts GBK. False when the values
  // do not fit the event's arguments.
  bool FireEvent(int dispid, const std::vector<Variant>& gbk_args);

  // Per-control state of a family of methods (the camera preview, say),
  // created on first use and released with the control. Workers may keep the
  // shared_ptr.
  template <typename T>
  std::shared_ptr<T> Extension() {
    std::lock_guard<std::mutex> lock(extensions_mutex_);
    std::shared_ptr<void>& slot = extensions_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

 private:
  struct Pending {
    int message_n = 0;
    int code = 0;
    ResultTexts values;
  };
  friend struct ControlDelivery;

  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);
  // WM_USER + n of the invoked method's event; 0 when there is none.
  int InvokedMethodMessage() const;
  InvokeResult InvokeMethod(const MethodInfo& method, const std::vector<Variant>& args);
  std::uint64_t QueuePending(Pending pending);
  void DropPending(std::uint64_t key);

  const std::uint64_t id_;
  std::shared_ptr<DeviceSession> session_;
  std::string module_dir_;
  std::string config_path_;
  plat::WindowHandle window_ = 0;
  plat::WindowHandle control_window_ = 0;
  EventSink sink_;
  // The method being invoked (host thread only).
  const MethodInfo* invoking_ = nullptr;

  // Results that completions queued and the host's thread has not fired yet,
  // keyed by the number their window message carries. Each completion has its
  // own entry, so a second answer never overwrites the first.
  std::mutex pending_mutex_;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t next_pending_ = 1;

  Rect client_rect_;
  Rect preview_rect_;
  std::uint32_t back_color_ = 0;
  std::function<void(PaintSurface&, const Rect&)> paint_overlay_;
  WindowHook window_hook_;

  std::mutex extensions_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> extensions_;
};

}  // namespace kvq
