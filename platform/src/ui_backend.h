// What a UI backend does beyond the shared message queues: the widgets of
// visible windows, message boxes and the file dialog. One implementation per
// file: ui_headless.cpp, ui_gtk.cpp.
#pragma once
#include <cairo.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/ui.h"
#include "ui_core.h"

namespace kvq::plat::ui {

// The platform's side of a visible window; `mu` guards all but `native`,
// which only the backend's UI thread touches.
struct VisibleWindow {
  std::mutex mu;
  WindowRecord record;
  cairo_surface_t* image = nullptr;  // the last painting
  bool paint_pending = false;
  std::shared_ptr<void> native;

  VisibleWindow() = default;
  VisibleWindow(const VisibleWindow&) = delete;
  VisibleWindow& operator=(const VisibleWindow&) = delete;
  ~VisibleWindow() {
    if (image != nullptr) cairo_surface_destroy(image);
  }
};

// A new reference to the window's last painting (null before the first).
cairo_surface_t* TakeImage(const std::shared_ptr<Window>& w);

class Backend {
 public:
  virtual ~Backend() = default;
  virtual UiBackend kind() const = 0;
  // Visible windows; callable from any thread. The record is updated by the
  // caller; texts are UTF-8.
  virtual void Create(const std::shared_ptr<Window>& w) = 0;
  virtual void Destroy(const std::shared_ptr<Window>& w) = 0;  // may not wait
  virtual void Show(const std::shared_ptr<Window>& w, bool show) = 0;
  virtual void Center(const std::shared_ptr<Window>& w) = 0;
  virtual void Move(const std::shared_ptr<Window>& w, int x, int y) = 0;
  virtual bool IsVisible(const std::shared_ptr<Window>& w) = 0;
  virtual void SetTitle(const std::shared_ptr<Window>& w, const std::string& utf8) = 0;
  virtual void AddStatic(const std::shared_ptr<Window>& w, int id, const std::string& utf8, int x, int y,
                         int width, int height) = 0;
  virtual void SetStatic(const std::shared_ptr<Window>& w, int id, const std::string& utf8) = 0;
  virtual void Repaint(const std::shared_ptr<Window>& w) = 0;  // a new image is there
  // 0 when the backend has nothing to show it with (headless).
  virtual int MessageBox(const std::string& utf8_text, const std::string& utf8_caption, unsigned flags,
                         const MessageBoxResponder& responder, const std::string& gbk_text,
                         const std::string& gbk_caption) = 0;
  // UTF-8 path, "" when cancelled.
  virtual std::string OpenFile(const OpenFileDialogOptions& options, const std::string& utf8_dir) = 0;
};

std::unique_ptr<Backend> MakeHeadlessBackend();
// Null when GTK cannot start (no display). `adopt`: the calling thread becomes
// the UI thread; otherwise the backend starts one of its own.
std::unique_ptr<Backend> MakeGtkBackend(bool adopt);

}  // namespace kvq::plat::ui
