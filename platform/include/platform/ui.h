// Windows and messages as the control uses them, with two backends behind one
// interface: GTK 3 when a display is there (DISPLAY or WAYLAND_DISPLAY set and
// GTK starts; KVQ_UI=headless forces the other), headless otherwise. The
// headless backend draws nothing but keeps a record of every window, which
// tests read; everything else works the same in both.
//
// A window belongs to the thread that created it. PostMessage queues a message
// for the owner thread from any thread; SendMessage runs the handler on the
// owner thread and waits for its result (directly when called on the owner
// thread). The owner thread handles its messages in PumpMessages().
//
// As on Windows, a thread waiting in SendMessage handles the messages other
// threads send to its own windows meanwhile (so two threads sending to each
// other do not dead-lock), and the windows of a thread that ends are
// destroyed with it (callers waiting on them get 0).
//
// Visible windows (CreateVisibleWindow) follow the same rules: their handler,
// paint callback and timers run on the owner thread. The widgets themselves
// live on one UI thread, because GTK is single-threaded: by default a thread
// the platform starts and owns; a host that runs the GLib main loop itself
// (gtk_main) calls AdoptUiThread() first, on that thread. Calls from other
// threads are carried to the UI thread and waited for (handling messages sent
// to the caller meanwhile), so they are safe from any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct _cairo;

namespace kvq::plat {

using WindowHandle = std::uint64_t;  // 0 = no window
inline constexpr std::uint32_t kWmUser = 0x0400;
// The user asked to close a visible window (its close button or the window
// manager). The window stays until its handler destroys it.
inline constexpr std::uint32_t kWmClose = 0x0010;
// A timer set with SetTimer is due; wparam = the timer's ID.
inline constexpr std::uint32_t kWmTimer = 0x0113;
// The mouse on a visible window's client area (posted): wparam = the buttons
// held (kMkLButton), lparam = MouseLParam(x, y) in client pixels.
inline constexpr std::uint32_t kWmMouseMove = 0x0200;
inline constexpr std::uint32_t kWmLButtonDown = 0x0201;
inline constexpr std::uint32_t kWmLButtonUp = 0x0202;
inline constexpr std::uintptr_t kMkLButton = 0x0001;
constexpr std::intptr_t MouseLParam(int x, int y) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
}
constexpr int MouseX(std::intptr_t lparam) { return static_cast<std::int16_t>(lparam & 0xFFFF); }
constexpr int MouseY(std::intptr_t lparam) { return static_cast<std::int16_t>((lparam >> 16) & 0xFFFF); }

using MessageHandler =
    std::function<std::intptr_t(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam)>;

enum class UiBackend { kHeadless, kGtk };
// Chosen once, at the first call that needs it.
UiBackend ActiveUiBackend();
// Makes the calling thread the UI thread, for hosts that run the GLib main
// loop themselves (gtk_main); must come before any other UI call. The thread
// must keep running the loop (or PumpMessages) for windows to work. False
// when the backend is headless or another thread is the UI thread already.
bool AdoptUiThread();

// Creates a window owned by the calling thread, registered under `title` for
// FindWindow. The handler runs on the owner thread only.
WindowHandle CreateMessageWindow(const std::string& title, MessageHandler handler);
// Unregisters the window (and takes a visible window off the screen); queued
// messages for it are dropped, SendMessage callers waiting on it return 0.
// Must be called on the owner thread.
void DestroyMessageWindow(WindowHandle window);

// First registered window with exactly this title, or 0.
WindowHandle FindWindow(const std::string& title);
bool IsWindow(WindowHandle window);

// False when the window does not exist.
bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);
// 0 when the window does not exist or is destroyed while the caller waits.
std::intptr_t SendMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wparam,
                          std::intptr_t lparam);

// Handles the calling thread's queued messages and due timers, waiting up to
// timeout_ms for the first one (0: only what is queued; negative: until
// QuitMessageLoop). Returns the number of messages handled. On the UI thread
// it also runs the GLib main context, so GTK events are handled; it may be
// called from inside a GLib callback.
int PumpMessages(int timeout_ms);
// Makes a PumpMessages(-1) on `thread_of_window`'s owner return (at once if
// the request came before the loop started; each request ends one loop).
void QuitMessageLoop(WindowHandle thread_of_window);

// A flag one thread sets and another waits for. The waiter handles meanwhile
// what other threads send to its windows (as in SendMessage), so the UI thread
// may wait for a thread whose window calls need it.
class WaitableFlag {
 public:
  WaitableFlag();
  void Set();
  void Wait();  // one thread at a time

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// ---- visible windows

// Paints the client area (width x height pixels) on the owner thread. What it
// draws is kept and shown until the next InvalidateWindow.
using PaintCallback = std::function<void(_cairo* cr, int width, int height)>;

struct WindowOptions {
  std::string gbk_title;
  int width = 300;  // client area, pixels; the window is not resizable
  int height = 100;
  bool tool_window = false;  // no task-bar entry
  bool closable = true;      // false: no close button (the window manager may still ask: kWmClose)
  bool borderless = false;   // a popup without frame or title bar
  PaintCallback paint;       // may be empty: the client area stays the theme's colour
};

// Creates a hidden window owned by the calling thread; FindWindow finds it by
// its title. kWmClose, kWmTimer and the mouse messages reach the handler; the
// handler may be empty.
WindowHandle CreateVisibleWindow(const WindowOptions& options, MessageHandler handler);
// False when the window does not exist or is a message window.
bool ShowWindow(WindowHandle window, bool show);
bool CenterWindow(WindowHandle window);  // on the screen
// Puts the window's top-left corner at (x, y) of the screen.
bool MoveWindow(WindowHandle window, int x, int y);
bool IsWindowVisible(WindowHandle window);
bool SetWindowText(WindowHandle window, const std::string& gbk_title);
// The owner thread paints the window again at its next PumpMessages.
bool InvalidateWindow(WindowHandle window);
// kWmTimer with `id` every interval_ms, from the owner thread's PumpMessages;
// setting an ID again restarts it.
bool SetTimer(WindowHandle window, std::uintptr_t id, int interval_ms);
bool KillTimer(WindowHandle window, std::uintptr_t id);
// A text on the window's client area at (x, y), size w x h pixels, on a
// transparent background; `id` names it for SetDlgItemText.
bool CreateStaticText(WindowHandle window, int id, const std::string& gbk_text, int x, int y, int w,
                      int h);
bool SetDlgItemText(WindowHandle window, int id, const std::string& gbk_text);

// What the platform knows of a visible window (both backends; the headless
// backend has nothing else to show). Texts GBK.
struct WindowRecord {
  WindowOptions options;  // options.gbk_title is the current title
  bool visible = false;
  int times_centred = 0;
  int x = -1;  // where MoveWindow put it; -1: where the system placed it
  int y = -1;
  int times_painted = 0;
  std::map<std::uintptr_t, int> timers;      // ID -> interval ms
  std::map<int, std::string> static_texts;  // ID -> text
};
std::optional<WindowRecord> GetWindowRecord(WindowHandle window);
// Copies the window's last painting (from its paint callback) onto `cr` at
// (0, 0). False when the window has not been painted yet.
bool CopyWindowImage(WindowHandle window, _cairo* cr);

// ---- message boxes

inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbYesNo = 0x04;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Shows a modal box and returns the button chosen (kIdOk; kIdYes or kIdNo
// with kMbYesNo). Writes "messagebox: <text>" (UTF-8) to stderr and tells the
// observer first. GTK: a modal dialog; the calling thread keeps handling its
// own messages and timers while it is open. Headless: the responder's answer,
// or the default button (kIdOk, or kIdYes for kMbYesNo).
int MessageBox(const std::string& gbk_text, const std::string& gbk_caption = "", unsigned flags = kMbOk);
// Observer for message boxes (tests and hosts); nullptr restores the default.
// Called on the thread that shows the box, with the GBK text.
void SetMessageBoxObserver(std::function<void(const std::string& gbk_text)> observer);
// Answers boxes programmatically (tests, unattended hosts): called once the
// box is up (GTK: on the UI thread, with the dialog on the screen); a non-zero
// result is the button chosen, 0 leaves the box to the user (headless: the
// default button). nullptr removes it.
using MessageBoxResponder =
    std::function<int(const std::string& gbk_text, const std::string& gbk_caption, unsigned flags)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

// File-open dialog. Returns the chosen path (GBK), or "" when the user
// cancelled or chose a file whose name GBK cannot hold exactly. With a chooser set (SetFileDialogChooser: tests, command-line
// hosts) the chooser answers in both backends. Otherwise GTK shows a file
// chooser dialog; headless counts as cancelled.
struct OpenFileDialogOptions {
  std::string gbk_initial_dir;
  bool hide_read_only = true;
  bool overwrite_prompt = true;
};
std::string ShowOpenFileDialog(const OpenFileDialogOptions& options);
void SetFileDialogChooser(std::function<std::string(const OpenFileDialogOptions&)> chooser);

}  // namespace kvq::plat
