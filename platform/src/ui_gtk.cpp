// GTK 3: the widgets of visible windows, message boxes and the file dialog,
// all on one UI thread (GTK is single-threaded). Calls from other threads are
// carried there as tasks on the UI thread's message queue, which a GLib source
// of the UI thread's main context drains; so a thread waiting for the UI
// thread still handles what is sent to it, and the UI thread, when it waits in
// SendMessage, still runs the tasks of others.
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "platform/text.h"
#include "ui_backend.h"

namespace kvq::plat::ui {
namespace {

// The widgets of one visible window; UI thread only.
struct Native {
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  GtkWidget* area = nullptr;
  std::map<int, GtkWidget*> labels;
};

// Null before Create has filled the slot and again once Destroy's task has run, so callers test
// the result. The window must have a `visible` part, and the pointer is good only on the UI
// thread.
Native* NativeOf(const std::shared_ptr<Window>& w) { return static_cast<Native*>(w->visible->native.get()); }

class GtkBackend;

// Drains the UI thread's queue from its GLib main context; may recurse, so
// that tasks still run inside nested loops (dialogs, PumpMessages in a callback).
struct QueueSource {
  GSource base;
  GtkBackend* backend;
};

// A message box or file dialog that another thread waits on.
struct DialogWait {
  // Zero means the dialog is still open: both waiting loops run until this is nonzero, so the
  // value stored must never be 0.
  std::atomic<int> answer{0};
  std::shared_ptr<ThreadQueue> waiter;
  bool yes_no = false;
  bool responding = false;  // the responder has been asked (UI thread)
  MessageBoxResponder responder;
  std::string gbk_text;
  std::string gbk_caption;
  unsigned flags = 0;
  std::string path;  // the file chosen, UTF-8
};

// Closing a box without pressing a button gives No for a yes/no box and OK for a plain one. A file
// dialog closed that way also yields kIdOk, but its path is still empty, so OpenFile returns an
// empty string as it does on cancel.
int BoxAnswer(const DialogWait& d, gint response) {
  switch (response) {
    case GTK_RESPONSE_YES: return kIdYes;
    case GTK_RESPONSE_NO: return kIdNo;
    case GTK_RESPONSE_OK: return kIdOk;
    case GTK_RESPONSE_ACCEPT: return kIdOk;
    case GTK_RESPONSE_CANCEL: return kIdCancel;
    default: return d.yes_no ? kIdNo : kIdOk;  // closed by the window manager or Escape
  }
}

// The way back from a responder's answer to a GTK response, so that OnDialogResponse can turn it
// into the same answer again. Values other than yes, no and cancel count as OK.
gint BoxResponse(int answer) {
  switch (answer) {
    case kIdYes: return GTK_RESPONSE_YES;
    case kIdNo: return GTK_RESPONSE_NO;
    case kIdCancel: return GTK_RESPONSE_CANCEL;
    default: return GTK_RESPONSE_OK;
  }
}

// Ends a dialog for a click, a close and a responder's answer alike. The first response wins,
// since later ones find a nonzero answer and return.
void OnDialogResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* d = static_cast<std::shared_ptr<DialogWait>*>(data);
  DialogWait& wait = **d;
  if (wait.answer.load() != 0) return;
  // The path has to be read while the chooser still exists, and written before the answer is
  // stored, because the waiting thread reads it as soon as it sees the answer.
  if (response == GTK_RESPONSE_ACCEPT && GTK_IS_FILE_CHOOSER(dialog)) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name != nullptr) wait.path = name;
    g_free(name);
  }
  std::shared_ptr<DialogWait> keep = *d;  // the dialog's data goes with the widget
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Store first, wake second. Wake takes the waiter's queue lock, so the waiter either sees the
  // answer in its test or is already asleep and gets the notification.
  keep->answer.store(BoxAnswer(*keep, response));
  Wake(keep->waiter);
}

// Runs the responder on the UI thread, once the box is on screen. An answer of 0 leaves the box
// open for the user, and if the user was quicker the responder is not called at all.
gboolean AskResponder(gpointer data) {
  auto* dialog = static_cast<GtkDialog*>(data);
  auto* d = static_cast<std::shared_ptr<DialogWait>*>(g_object_get_data(G_OBJECT(dialog), "kvq-wait"));
  if (d != nullptr && (*d)->answer.load() == 0) {
    const int answer = (*d)->responder((*d)->gbk_text, (*d)->gbk_caption, (*d)->flags);
    // Emits the dialog's "response" signal, so an automatic answer takes the same path as a click.
    if (answer != 0) gtk_dialog_response(dialog, BoxResponse(answer));
  }
  // Gives back the reference OnBoxMapped took. Until here it kept the dialog object and the wait
  // data attached to it alive, even if the box was answered in between.
  g_object_unref(dialog);
  return G_SOURCE_REMOVE;
}

// A box can be mapped more than once, for example after being minimised, so `responding` lets the
// responder be asked a single time. File dialogs carry no responder and pass through untouched.
gboolean OnBoxMapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* d = static_cast<std::shared_ptr<DialogWait>*>(data);
  if (!(*d)->responding && (*d)->responder) {
    (*d)->responding = true;
    g_idle_add(AskResponder, g_object_ref(widget));  // not inside the map emission
  }
  return FALSE;
}

// The dialog owns this heap copy of the shared pointer and frees it when the object is finalised;
// both signal handlers only borrow it. Call this before showing the dialog, or the map event that
// triggers the responder could be missed.
void AttachWait(GtkWidget* dialog, const std::shared_ptr<DialogWait>& wait) {
  auto* d = new std::shared_ptr<DialogWait>(wait);
  g_object_set_data_full(G_OBJECT(dialog), "kvq-wait", d,
                         [](gpointer p) { delete static_cast<std::shared_ptr<DialogWait>*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(OnDialogResponse), d);
  g_signal_connect(dialog, "map-event", G_CALLBACK(OnBoxMapped), d);
}

// Keeps files the user may not write out of the list (folders stay).
gboolean WritableOnly(const GtkFileFilterInfo* info, gpointer) {
  // Without a file name there is nothing to test, so the entry stays in the list.
  if (info->filename == nullptr) return TRUE;
  return g_file_test(info->filename, G_FILE_TEST_IS_DIR) || access(info->filename, W_OK) == 0;
}

using WeakWindow = std::weak_ptr<Window>;

// Turns the close button into a posted kWmClose. Returning TRUE stops GTK from destroying the
// widget by itself, so the window stays until Destroy is called.
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  if (std::shared_ptr<Window> w = static_cast<WeakWindow*>(data)->lock()) {
    PostMessage(w->handle, kWmClose, 0, 0);
  }
  return TRUE;  // the handler decides
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  std::shared_ptr<Window> w = static_cast<WeakWindow*>(data)->lock();
  if (!w) return FALSE;
  // The surface comes with a reference that this function drops after painting. With no image
  // nothing is painted.
  cairo_surface_t* image = TakeImage(w);
  if (image != nullptr) {
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(image);
  }
  return FALSE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
  std::shared_ptr<Window> w = static_cast<WeakWindow*>(data)->lock();
  if (!w || e->button != 1) return FALSE;
  // On a double click GTK sends an extra GDK_2BUTTON_PRESS besides the ordinary presses. It is
  // neither press nor release here and is passed on, so the handler sees down, up, down, up.
  const bool down = e->type == GDK_BUTTON_PRESS;
  if (!down && e->type != GDK_BUTTON_RELEASE) return FALSE;
  // Positions are relative to the drawing area and lose their fraction: a press at 12.7, 30.2 is
  // posted as 12, 30.
  PostMessage(w->handle, down ? kWmLButtonDown : kWmLButtonUp, down ? kMkLButton : 0,
              MouseLParam(static_cast<int>(e->x), static_cast<int>(e->y)));
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  std::shared_ptr<Window> w = static_cast<WeakWindow*>(data)->lock();
  if (!w) return FALSE;
  // The state mask tells whether the left button is held during the move, which lets a handler
  // tell a drag from plain movement.
  const std::uintptr_t buttons = (e->state & GDK_BUTTON1_MASK) ? kMkLButton : 0;
  PostMessage(w->handle, kWmMouseMove, buttons, MouseLParam(static_cast<int>(e->x), static_cast<int>(e->y)));
  return TRUE;
}

// Each connection gets its own weak pointer, freed when the handler is disconnected or the widget
// goes. It is weak so that a widget does not keep its Window alive; callbacks that come after the
// Window has gone find it expired.
void ConnectWindow(GtkWidget* widget, const char* signal, GCallback callback, const std::shared_ptr<Window>& w) {
  g_signal_connect_data(widget, signal, callback, new WeakWindow(w),
                        [](gpointer p, GClosure*) { delete static_cast<WeakWindow*>(p); }, GConnectFlags{});
}

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override = default;

  // With `adopt` the calling thread becomes the UI thread and has to run the loop itself, for
  // example through PumpMessages. Otherwise a new thread is started, and Start blocks until that
  // thread knows whether GTK could be initialised; false means it could not.
  bool Start(bool adopt) {
    if (adopt) {
      if (!gtk_init_check(nullptr, nullptr)) return false;
      Install();
      return true;
    }
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    thread_ = std::thread([this, &started] {
      if (!gtk_init_check(nullptr, nullptr)) {
        started.set_value(false);
        return;
      }
      Install();
      loop_ = g_main_loop_new(nullptr, FALSE);
      // Signals only after `ui_queue_` and `loop_` are set. Other threads read them without a lock
      // later on, and the promise is what makes those writes visible to the thread that called
      // Start.
      started.set_value(true);
      g_main_loop_run(loop_);
    });
    if (!result.get()) {
      // The thread has already returned, but a std::thread must be joined before it is destroyed.
      thread_.join();
      return false;
    }
    return true;
  }

  // Ends the UI thread the backend started (at process exit).
  void Stop() {
    // An adopted UI thread belongs to the host, so there is nothing to end here.
    if (!thread_.joinable()) return;
    g_main_loop_quit(loop_);
    g_main_context_wakeup(nullptr);
    // When the thread ends, its thread-local queue is marked dead, so a later SendTask or PostTask
    // returns false instead of waiting.
    thread_.join();
  }

  UiBackend kind() const override { return UiBackend::kGtk; }

  void Create(const std::shared_ptr<Window>& w) override {
    const WindowOptions options = w->visible->record.options;
    // OnUi returns only when the task is over, which is why the lambdas here may capture locals by
    // reference.
    OnUi([&] {
      auto n = std::make_shared<Native>();
      n->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      GtkWindow* win = GTK_WINDOW(n->window);
      gtk_window_set_title(win, GbkToUtf8(options.gbk_title).c_str());
      // A window that cannot be resized takes its size from its content, so the size request on
      // the drawing area below sets the size of the window.
      gtk_window_set_resizable(win, FALSE);
      if (options.tool_window) {
        gtk_window_set_skip_taskbar_hint(win, TRUE);
        gtk_window_set_skip_pager_hint(win, TRUE);
      }
      if (!options.closable) gtk_window_set_deletable(win, FALSE);
      if (options.borderless) gtk_window_set_decorated(win, FALSE);
      n->fixed = gtk_fixed_new();
      n->area = gtk_drawing_area_new();
      gtk_widget_set_size_request(n->area, options.width, options.height);
      gtk_fixed_put(GTK_FIXED(n->fixed), n->area, 0, 0);
      gtk_container_add(GTK_CONTAINER(n->window), n->fixed);
      // Showing a window does not show its children, so they are shown now. The window itself
      // stays hidden until Show.
      gtk_widget_show(n->area);
      gtk_widget_show(n->fixed);
      ConnectWindow(n->window, "delete-event", G_CALLBACK(OnDeleteEvent), w);
      ConnectWindow(n->area, "draw", G_CALLBACK(OnDraw), w);
      // A drawing area does not ask for button or motion events by default; without this mask the
      // three handlers below would not be called.
      gtk_widget_add_events(n->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
      ConnectWindow(n->area, "button-press-event", G_CALLBACK(OnButton), w);
      ConnectWindow(n->area, "button-release-event", G_CALLBACK(OnButton), w);
      ConnectWindow(n->area, "motion-notify-event", G_CALLBACK(OnMotion), w);
      w->visible->native = n;
    });
  }

  void Destroy(const std::shared_ptr<Window>& w) override {
    // Posted, so the caller does not wait. The lambda holds the Window by value to keep it alive
    // until the task runs, and tasks that come later find a null Native and do nothing.
    PostTask(ui_queue_, [w] {
      if (Native* n = NativeOf(w)) gtk_widget_destroy(n->window);
      w->visible->native.reset();
    });
  }

  void Show(const std::shared_ptr<Window>& w, bool show) override {
    OnUi([&] {
      if (Native* n = NativeOf(w)) show ? gtk_widget_show(n->window) : gtk_widget_hide(n->window);
    });
  }

  void Center(const std::shared_ptr<Window>& w) override {
    OnUi([&] {
      Native* n = NativeOf(w);
      if (n == nullptr) return;
      GdkDisplay* display = gtk_widget_get_display(n->window);
      GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
      // Some displays have no primary monitor; then the first one is used, and with none the
      // window stays where it is.
      if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
      if (monitor == nullptr) return;
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      int width = 0;
      int height = 0;
      gtk_window_get_size(GTK_WINDOW(n->window), &width, &height);
      // The work area may start away from 0, hence the added origin. With an area at 0, 30 of 1920
      // x 1050 and a window of 400 x 300, x is 0 + 1520 / 2 = 760 and y is 30 + 750 / 2 = 405.
      gtk_window_move(GTK_WINDOW(n->window), area.x + (area.width - width) / 2,
                      area.y + (area.height - height) / 2);
    });
  }

  void Move(const std::shared_ptr<Window>& w, int x, int y) override {
    OnUi([&] {
      if (Native* n = NativeOf(w)) gtk_window_move(GTK_WINDOW(n->window), x, y);
    });
  }

  bool IsVisible(const std::shared_ptr<Window>& w) override {
    // Stays false when the widgets are gone or the UI thread has ended and the task is not run.
    bool visible = false;
    OnUi([&] {
      if (Native* n = NativeOf(w)) visible = gtk_widget_get_visible(n->window);
    });
    return visible;
  }

  void SetTitle(const std::shared_ptr<Window>& w, const std::string& utf8) override {
    OnUi([&] {
      if (Native* n = NativeOf(w)) gtk_window_set_title(GTK_WINDOW(n->window), utf8.c_str());
    });
  }

  void AddStatic(const std::shared_ptr<Window>& w, int id, const std::string& utf8, int x, int y, int width,
                 int height) override {
    OnUi([&] {
      Native* n = NativeOf(w);
      if (n == nullptr) return;
      // A reference into the map: a new id adds a null entry that is filled in below, while a
      // known id has its label moved, resized and given the new text.
      GtkWidget*& label = n->labels[id];
      if (label == nullptr) {
        label = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_fixed_put(GTK_FIXED(n->fixed), label, x, y);
      } else {
        gtk_fixed_move(GTK_FIXED(n->fixed), label, x, y);
      }
      gtk_widget_set_size_request(label, width, height);
      gtk_label_set_text(GTK_LABEL(label), utf8.c_str());
      gtk_widget_show(label);
    });
  }

  void SetStatic(const std::shared_ptr<Window>& w, int id, const std::string& utf8) override {
    OnUi([&] {
      Native* n = NativeOf(w);
      if (n == nullptr) return;
      // Uses find and not [], so an unknown id is ignored and adds no null label.
      auto it = n->labels.find(id);
      if (it != n->labels.end()) gtk_label_set_text(GTK_LABEL(it->second), utf8.c_str());
    });
  }

  void Repaint(const std::shared_ptr<Window>& w) override {
    // Only marks the area as dirty. GTK calls OnDraw later, and several requests before that may
    // end in one drawing.
    PostTask(ui_queue_, [w] {
      if (Native* n = NativeOf(w)) gtk_widget_queue_draw(n->area);
    });
  }

  int MessageBox(const std::string& utf8_text, const std::string& utf8_caption, unsigned flags,
                 const MessageBoxResponder& responder, const std::string& gbk_text,
                 const std::string& gbk_caption) override {
    auto wait = std::make_shared<DialogWait>();
    // Must be taken here on the calling thread; inside the task below it would be the UI thread's
    // own queue.
    wait->waiter = CurrentQueue();
    // The low four bits of the flags choose the buttons and the next four the icon. Any button set
    // other than yes/no is shown with a single OK.
    wait->yes_no = (flags & 0x0F) == kMbYesNo;
    wait->responder = responder;
    wait->gbk_text = gbk_text;
    wait->gbk_caption = gbk_caption;
    wait->flags = flags;
    OnUi([&] {
      GtkMessageType type = GTK_MESSAGE_INFO;
      switch (flags & 0xF0) {
        case kMbIconError: type = GTK_MESSAGE_ERROR; break;
        case kMbIconQuestion: type = GTK_MESSAGE_QUESTION; break;
        case kMbIconWarning: type = GTK_MESSAGE_WARNING; break;
        default: break;
      }
      // The text goes through "%s" so that a percent sign in it is not read as a format.
      GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                                 wait->yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s",
                                                 utf8_text.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), utf8_caption.c_str());
      gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
      gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
      AttachWait(dialog, wait);
      // Showing returns at once, unlike gtk_dialog_run, so the UI thread is free again and the
      // waiting happens in WaitFor on the caller's side.
      gtk_widget_show(dialog);
    });
    WaitFor(*wait);
    return wait->answer.load();
  }

  std::string OpenFile(const OpenFileDialogOptions& options, const std::string& utf8_dir) override {
    auto wait = std::make_shared<DialogWait>();
    wait->waiter = CurrentQueue();
    OnUi([&] {
      GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                      nullptr);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      // Restricts the choice to local files, for which the response handler can get a file name.
      gtk_file_chooser_set_local_only(chooser, TRUE);
      if (!utf8_dir.empty()) gtk_file_chooser_set_current_folder(chooser, utf8_dir.c_str());
      if (options.hide_read_only) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, WritableOnly, nullptr, nullptr);
        gtk_file_chooser_set_filter(chooser, filter);
      }
      AttachWait(dialog, wait);
      gtk_widget_show(dialog);
    });
    WaitFor(*wait);
    // Both tests matter: cancel gives another answer, and a dialog closed by the window manager
    // gives kIdOk with an empty path.
    return wait->answer.load() == kIdOk ? wait->path : std::string();
  }

  // UI thread: the queue's source.
  int DrainQueue() {
    const int n = DispatchReady(ui_queue_);
    // Nested loops reach this too, so the total also grows for messages handled inside a callback.
    // Pump relies on that when it compares before and after.
    handled_ += n;
    return n;
  }
  const std::shared_ptr<ThreadQueue>& ui_queue() const { return ui_queue_; }

 private:
  template <typename F>
  void OnUi(F&& f) {
    // Runs the call at once on the UI thread and blocks elsewhere until it is done. If the UI
    // thread has ended the call is dropped, and the result of SendTask is not passed on.
    SendTask(ui_queue_, std::function<void()>(std::forward<F>(f)));
  }

  bool OnUiThread() const { return CurrentQueue() == ui_queue_; }

  // The caller waits for a dialog's answer: on the UI thread inside the GLib
  // loop, elsewhere in a modal loop over its own messages.
  void WaitFor(const DialogWait& wait) {
    // Sleeping on the queue here would keep GTK from ever delivering the click that ends the wait,
    // so the UI thread goes on running the main context.
    if (OnUiThread()) {
      while (wait.answer.load() == 0) g_main_context_iteration(nullptr, TRUE);
    } else {
      WaitModal([&] { return wait.answer.load() != 0; });
    }
  }

  void Install();
  int Pump(int timeout_ms);

  std::shared_ptr<ThreadQueue> ui_queue_;
  std::thread thread_;  // when the backend runs the UI thread itself
  GMainLoop* loop_ = nullptr;
  int handled_ = 0;  // messages the queue's source handled (UI thread)
};

// Tells GLib how long it may sleep: -1 without timers, otherwise the milliseconds to the next one.
// Returning true when work is waiting skips the sleep.
gboolean SourcePrepare(GSource* source, gint* timeout) {
  auto* s = reinterpret_cast<QueueSource*>(source);
  *timeout = MsUntilNextTimer(s->backend->ui_queue());
  return HasWork(s->backend->ui_queue());
}

// Asked again after the sleep, since a message may have arrived or a timer come due meanwhile.
gboolean SourceCheck(GSource* source) {
  return HasWork(reinterpret_cast<QueueSource*>(source)->backend->ui_queue());
}

gboolean SourceDispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<QueueSource*>(source)->backend->DrainQueue();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queue_source_funcs = {SourcePrepare, SourceCheck, SourceDispatch, nullptr, nullptr, nullptr};

// Has to run on the UI thread, whose queue it takes. The source and the hooks keep a plain pointer
// to this backend, so it must outlive them.
void GtkBackend::Install() {
  ui_queue_ = CurrentQueue();
  // GLib allocates the larger struct, with GSource as its first member, which is what makes the
  // casts to QueueSource valid.
  GSource* source = g_source_new(&g_queue_source_funcs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source)->backend = this;
  g_source_set_can_recurse(source, TRUE);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  // A thread asleep in GLib's poll does not notice the queue's condition variable, so whoever
  // queues work must also wake the main context. The second hook sends PumpMessages on this thread
  // to Pump.
  SetLoopHooks(ui_queue_, [] { g_main_context_wakeup(nullptr); },
               [this](int timeout_ms) { return Pump(timeout_ms); });
}

// PumpMessages for the UI thread: 0 handles what is there, a negative timeout runs until quit, and
// a positive one waits for the first message or the timeout. GTK events are handled along the way
// but not counted.
int GtkBackend::Pump(int timeout_ms) {
  const int before = handled_;
  DrainQueue();
  if (timeout_ms == 0) {
    // What GTK has now; bounded, so a host's callback that pumps returns.
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    return handled_ - before;
  }
  if (timeout_ms < 0) {
    while (!TakeQuit(ui_queue_)) g_main_context_iteration(nullptr, TRUE);
    return handled_ - before;
  }
  bool expired = false;
  // If the drain above handled 3 messages, the loop below does not turn and 3 is returned. If
  // nothing comes within a timeout of 50, the callback sets `expired` after 50 ms and the result
  // is 0.
  const guint timeout = g_timeout_add(
      static_cast<guint>(timeout_ms),
      [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (handled_ == before && !expired) g_main_context_iteration(nullptr, TRUE);
  // `expired` lives on this stack frame, so a timeout that has not fired must not outlast it. One
  // that has fired is already removed.
  if (!expired) g_source_remove(timeout);
  return handled_ - before;
}

GtkBackend* g_started = nullptr;

}  // namespace

std::unique_ptr<Backend> MakeGtkBackend(bool adopt) {
  auto backend = std::make_unique<GtkBackend>();
  if (!backend->Start(adopt)) return nullptr;
  if (!adopt) {
    // atexit takes a plain function without captures, so the pointer goes through a global. The
    // backend must still exist when that handler runs.
    g_started = backend.get();
    std::atexit([] { g_started->Stop(); });
  }
  return backend;
}

}  // namespace kvq::plat::ui
