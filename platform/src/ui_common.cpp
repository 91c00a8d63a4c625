// The backend in use, visible windows (their records, painting and timers),
// message boxes and the file dialog: what both backends share.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"
#include "ui_backend.h"

namespace kvq::plat {
namespace ui {
namespace {

// Carries out the window, message box and file dialog calls through one backend, chosen at first
// use. Calls such as ShowWindow or MoveWindow look up the handle, update the window's record under
// its own lock, release that lock and only then tell the backend. Painting takes a detour through
// the message queue: invalidating posts a message, and the paint routine later draws into a new
// image and swaps it in. Texts arrive and are recorded as GBK, and the backend gets them as UTF-8.
std::mutex g_backend_mu;
Backend* g_backend = nullptr;  // lives as long as the process: detached threads may still call it

// The caller holds g_backend_mu. `adopt` matters only to the call that creates the backend.
// KVQ_UI=headless wins over a display; with any other value GTK is tried if a display is named,
// and headless is the fallback when that yields null.
Backend& ActiveLocked(bool adopt) {
  if (g_backend == nullptr) {
    const char* forced = std::getenv("KVQ_UI");
    const bool headless = forced != nullptr && std::strcmp(forced, "headless") == 0;
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    std::unique_ptr<Backend> b;
    if (!headless && display) b = MakeGtkBackend(adopt);
    if (!b) b = MakeHeadlessBackend();
    g_backend = b.release();
  }
  return *g_backend;
}

// The reference stays good after the lock is gone, because the pointer is neither replaced nor
// freed once set.
Backend& Active() {
  std::lock_guard lock(g_backend_mu);
  return ActiveLocked(false);
}

// The visible window behind `h`, or null (no window, or a message window).
std::shared_ptr<Window> Visible(WindowHandle h) {
  std::shared_ptr<Window> w = LookUp(h);
  return w && w->visible ? w : nullptr;
}

}  // namespace

void PaintVisible(const std::shared_ptr<Window>& w) {
  VisibleWindow& v = *w->visible;
  PaintCallback paint;
  int width = 0;
  int height = 0;
  {
    std::lock_guard lock(v.mu);
    // Cleared before the painter runs, so an InvalidateWindow made during painting posts another
    // paint instead of being swallowed.
    v.paint_pending = false;
    paint = v.record.options.paint;
    width = v.record.options.width;
    height = v.record.options.height;
  }
  if (!paint) return;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(image);
  // Runs on a copy of the callback with `mu` released; the painter may therefore call functions
  // that lock it, such as InvalidateWindow.
  paint(cr, width, height);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  {
    std::lock_guard lock(v.mu);
    // Afterwards `image` holds the previous painting, null the first time. Destroying it below
    // drops only this reference, so one handed out by TakeImage stays usable.
    std::swap(v.image, image);
    ++v.record.times_painted;
  }
  if (image != nullptr) cairo_surface_destroy(image);
  Active().Repaint(w);
}

void ForgetVisible(const std::shared_ptr<Window>& w) {
  Active().Destroy(w);
  std::lock_guard lock(w->visible->mu);
  w->visible->record.visible = false;
}

// Hands out a new reference to the last painting (null before the first).
cairo_surface_t* TakeImage(const std::shared_ptr<Window>& w) {
  // The reference must be taken under the lock, or PaintVisible could swap the image out and
  // destroy it in between.
  std::lock_guard lock(w->visible->mu);
  return w->visible->image != nullptr ? cairo_surface_reference(w->visible->image) : nullptr;
}

}  // namespace ui

UiBackend ActiveUiBackend() { return ui::Active().kind(); }

// Has an effect only before anything else has created the backend. A false result after that check
// still leaves a headless backend in place for good. Test and creation share one hold of the lock,
// hence ActiveLocked, since Active would lock the same mutex again.
bool AdoptUiThread() {
  std::lock_guard lock(ui::g_backend_mu);
  if (ui::g_backend != nullptr) return false;
  return ui::ActiveLocked(true).kind() == UiBackend::kGtk;
}

WindowHandle CreateVisibleWindow(const WindowOptions& options, MessageHandler handler) {
  ui::Backend& backend = ui::Active();
  auto w = std::make_shared<ui::Window>(ui::NextHandle(), options.gbk_title, std::move(handler),
                                        ui::CurrentQueue());
  w->visible = std::make_shared<ui::VisibleWindow>();
  w->visible->record.options = options;
  // The order counts: `visible` is set before registration, the backend creates its side before
  // the handle can be looked up, and the first paint comes last because InvalidateWindow finds the
  // window by its handle.
  backend.Create(w);
  const WindowHandle h = ui::Register(w);
  InvalidateWindow(h);
  return h;
}

bool ShowWindow(WindowHandle window, bool show) {
  std::shared_ptr<ui::Window> w = ui::Visible(window);
  if (!w) return false;
  {
    std::lock_guard lock(w->visible->mu);
    w->visible->record.visible = show;
  }
  ui::Active().Show(w, show);
  return true;
}

bool CenterWindow(WindowHandle window) {
  std::shared_ptr<ui::Window> w = ui::Visible(window);
  if (!w) return false;
  {
    std::lock_guard lock(w->visible->mu);
    ++w->visible->record.times_centred;
  }
  ui::Active().Center(w);
  return true;
}

bool MoveWindow(WindowHandle window, int x, int y) {
  std::shared_ptr<ui::Window> w = ui::Visible(window);
  if (!w) return false;
  {
    std::lock_guard lock(w->visible->mu);
    w->visible->record.x = x;
    w->visible->record.y = y;
  }
  ui::Active().Move(w, x, y);
  return true;
}

bool IsWindowVisible(WindowHandle window) {
  std::shared_ptr<ui::Window> w = ui::Visible(window);
  return w && ui::Active().IsVisible(w);
}

bool SetWindowText(WindowHandle window, const std::string& gbk_title) {
  std::shared_ptr<ui::Window> w = ui::Visible(window);
  if (!w) return false;
  {
    std::lock_guard lock(w->visible->mu);
    w->visible->record.options.gbk_title = gbk_title;
  }
  // The title is kept twice, in the record under `mu` and in the registry under its own lock; `mu`
  // is already released here, so the two are not nested.
  ui::SetTitle(window, gbk_title);
  ui::Active().SetTitle(w, GbkToUtf8(gbk_title));
  return true;
}

bool InvalidateWindow(WindowHandle window) {
  std::shared_ptr<ui::Window> w = ui::Visible(window);
  if (!w) return false;
  {
    std::lock_guard lock(w->visible->mu);
    // A paint already under way to the queue covers this request too: three calls before the owner
    // paints post one message, and all three return true.
    if (w->visible->paint_pending) return true;
    w->visible->paint_pending = true;
  }
  return PostMessage(window, ui::kWmPaint, 0, 0);
}

// Looks up the handle directly instead of through Visible, so message windows can have timers as
// well; only a visible window has a record to note the interval in.
bool SetTimer(WindowHandle window, std::uintptr_t id, int interval_ms) {
  std::shared_ptr<ui::Window> w = ui::LookUp(window);
  if (!w) return false;
  ui::SetTimer(w, id, interval_ms);
  if (w->visible) {
    std::lock_guard lock(w->visible->mu);
    w->visible->record.timers[id] = interval_ms;
  }
  return true;
}

bool KillTimer(WindowHandle window, std::uintptr_t id) {
  std::shared_ptr<ui::Window> w = ui::LookUp(window);
  if (!w) return false;
  if (w->visible) {
    std::lock_guard lock(w->visible->mu);
    w->visible->record.timers.erase(id);
  }
  return ui::KillTimer(w, id);
}

bool CreateStaticText(WindowHandle window, int id, const std::string& gbk_text, int x, int y, int w,
                      int h) {
  std::shared_ptr<ui::Window> win = ui::Visible(window);
  if (!win) return false;
  {
    std::lock_guard lock(win->visible->mu);
    // This entry is what lets SetDlgItemText accept the id later.
    win->visible->record.static_texts[id] = gbk_text;
  }
  ui::Active().AddStatic(win, id, GbkToUtf8(gbk_text), x, y, w, h);
  return true;
}

bool SetDlgItemText(WindowHandle window, int id, const std::string& gbk_text) {
  std::shared_ptr<ui::Window> w = ui::Visible(window);
  if (!w) return false;
  {
    std::lock_guard lock(w->visible->mu);
    auto it = w->visible->record.static_texts.find(id);
    // An id that was never recorded fails here, before the backend hears of it.
    if (it == w->visible->record.static_texts.end()) return false;
    it->second = gbk_text;
  }
  ui::Active().SetStatic(w, id, GbkToUtf8(gbk_text));
  return true;
}

std::optional<WindowRecord> GetWindowRecord(WindowHandle window) {
  std::shared_ptr<ui::Window> w = ui::Visible(window);
  if (!w) return std::nullopt;
  std::lock_guard lock(w->visible->mu);
  // Returns a copy made under the lock, so the caller sees one consistent state that later changes
  // do not touch.
  return w->visible->record;
}

bool CopyWindowImage(WindowHandle window, _cairo* cr) {
  std::shared_ptr<ui::Window> w = ui::Visible(window);
  if (!w) return false;
  // Holding a reference of its own lets the drawing below run without the window's lock, even if a
  // new painting replaces this one meanwhile. False before the first painting.
  cairo_surface_t* image = ui::TakeImage(w);
  if (image == nullptr) return false;
  cairo_save(cr);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
  return true;
}

// ---- message boxes and the file dialog

namespace {

std::mutex g_box_mu;
// Allocated once and never deleted, so no destructor runs at exit while a detached thread may
// still use it. Access it with g_box_mu held.
std::function<void(const std::string&)>& BoxObserver() {
  static auto* const observer = new std::function<void(const std::string&)>;
  return *observer;
}
MessageBoxResponder& BoxResponder() {
  static auto* const responder = new MessageBoxResponder;
  return *responder;
}

std::mutex g_chooser_mu;
std::function<std::string(const OpenFileDialogOptions&)>& Chooser() {
  static auto* const chooser = new std::function<std::string(const OpenFileDialogOptions&)>;
  return *chooser;
}

}  // namespace

int MessageBox(const std::string& gbk_text, const std::string& gbk_caption, unsigned flags) {
  const std::string text = GbkToUtf8(gbk_text);
  std::string line = "messagebox: " + text + "\n";
  // Written before the backend is asked, so the text is on stderr while a box is still open.
  // Passing the length keeps text after a NUL byte.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::function<void(const std::string&)> observer;
  MessageBoxResponder responder;
  {
    std::lock_guard lock(g_box_mu);
    // Copied under the lock and called after it is released, so a callback may open another box or
    // replace the observer without deadlocking.
    observer = BoxObserver();
    responder = BoxResponder();
  }
  if (observer) observer(gbk_text);
  return ui::Active().MessageBox(text, GbkToUtf8(gbk_caption), flags, responder, gbk_text, gbk_caption);
}

void SetMessageBoxObserver(std::function<void(const std::string& gbk_text)> observer) {
  std::lock_guard lock(g_box_mu);
  BoxObserver() = std::move(observer);
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
  std::lock_guard lock(g_box_mu);
  BoxResponder() = std::move(responder);
}

std::string ShowOpenFileDialog(const OpenFileDialogOptions& options) {
  std::function<std::string(const OpenFileDialogOptions&)> chooser;
  {
    std::lock_guard lock(g_chooser_mu);
    chooser = Chooser();
  }
  // A chooser's answer is returned as it is, without the exactness test applied to the backend's
  // path below. There, "" stands both for a cancelled dialog and for a path GBK cannot hold
  // exactly, so callers cannot tell the two apart.
  if (chooser) return chooser(options);
  // A chosen file GBK cannot name exactly is no choice: near its name may
  // be another file.
  return Utf8ToGbkExact(ui::Active().OpenFile(options, GbkToUtf8(options.gbk_initial_dir))).value_or("");
}

void SetFileDialogChooser(std::function<std::string(const OpenFileDialogOptions&)> chooser) {
  std::lock_guard lock(g_chooser_mu);
  Chooser() = std::move(chooser);
}

}  // namespace kvq::plat
