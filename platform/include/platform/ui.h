// Windows and messages as the control uses them, headless for now (a GTK
// backend comes later behind the same interface).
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
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kvq::plat {

using WindowHandle = std::uint64_t;  // 0 = no window
inline constexpr std::uint32_t kWmUser = 0x0400;

using MessageHandler =
    std::function<std::intptr_t(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam)>;

// Creates a window owned by the calling thread, registered under `title` for
// FindWindow. The handler runs on the owner thread only.
WindowHandle CreateMessageWindow(const std::string& title, MessageHandler handler);
// Unregisters the window; queued messages for it are dropped, SendMessage
// callers waiting on it return 0. Must be called on the owner thread.
void DestroyMessageWindow(WindowHandle window);

// First registered window with exactly this title, or 0.
WindowHandle FindWindow(const std::string& title);
bool IsWindow(WindowHandle window);

// False when the window does not exist.
bool PostMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);
// 0 when the window does not exist or is destroyed while the caller waits.
std::intptr_t SendMessage(WindowHandle window, std::uint32_t msg, std::uintptr_t wparam,
                          std::intptr_t lparam);

// Handles the calling thread's queued messages, waiting up to timeout_ms for
// the first one (0: only what is queued; negative: until QuitMessageLoop).
// Returns the number of messages handled.
int PumpMessages(int timeout_ms);
// Makes a PumpMessages(-1) on `thread_of_window`'s owner return (at once if
// the request came before the loop started; each request ends one loop).
void QuitMessageLoop(WindowHandle thread_of_window);

// Message boxes. Headless: writes "messagebox: <text>" (UTF-8) to stderr, tells
// the observer, and returns the default button (IDOK = 1).
inline constexpr int kIdOk = 1;
int MessageBox(const std::string& gbk_text, const std::string& gbk_caption = "", unsigned flags = 0);
// Observer for message boxes (tests and hosts); nullptr restores the default.
// Called on the thread that shows the box, with the GBK text.
void SetMessageBoxObserver(std::function<void(const std::string& gbk_text)> observer);

// File-open dialog. Returns the chosen path (GBK), or "" when the user
// cancelled. Headless: asks the chooser set with SetFileDialogChooser (tests,
// command-line hosts); with none set the dialog counts as cancelled.
struct OpenFileDialogOptions {
  std::string gbk_initial_dir;
  bool hide_read_only = true;
  bool overwrite_prompt = true;
};
std::string ShowOpenFileDialog(const OpenFileDialogOptions& options);
void SetFileDialogChooser(std::function<std::string(const OpenFileDialogOptions&)> chooser);

}  // namespace kvq::plat
