// A desktop window for trying a control's methods by hand: a searchable list
// of methods, a field per argument, an Invoke button with the result, a log
// of calls, results and events, the link settings, and an area the control
// paints itself in.
//
// The window knows nothing of the control: the host describes the methods and
// supplies callbacks (ConsoleModel). The window lives on the thread that
// calls Run(); the host's work runs elsewhere and reports back through the
// callbacks' `done` and Append. Texts are UTF-8.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace kvq::console {

// How an argument is entered: a number, plain text, a path to a file (a
// file chooser fills it in) or data that may also come from a file (the
// chooser fills in the path, or "@PATH" for the file's text).
enum class ArgKind { kNumber, kText, kPath, kData };

struct ArgDesc {
  std::string name;
  std::string type_name;  // as the interface spells it ("long", "text")
  ArgKind kind = ArgKind::kText;
};

struct MethodDesc {
  int id = 0;
  std::string name;
  std::vector<ArgDesc> args;
  std::string returns;  // "long", "text", "none"
  std::string event;    // the event that reports the outcome, or empty
  std::string group;    // the family of functions, for the list
};

// What Invoke shows: the result (or why there is none).
struct InvokeOutcome {
  bool ok = false;
  std::string text;
};

// The terminal link as the control reads it: mode 1 = TCP, 0 = USB HID.
struct LinkSettings {
  int mode = 0;
  std::string ip;
  int port = 0;
};

enum class EntryKind { kCall, kReturn, kEvent, kMessageBox, kNote, kError };

struct LogField {
  std::string name;
  std::string value;
  bool quoted = false;  // a text (shown in quotes), not a number
};

enum class MouseAction { kLeftDown, kLeftUp, kMove };

struct LogEntry {
  EntryKind kind = EntryKind::kNote;
  std::string name;
  std::vector<LogField> fields;
};

// The host does the work on a thread of its own, so the window stays usable
// while it runs: the callbacks are called on the UI thread and return at
// once; their `done` may be called on any thread, once, later. The console
// runs one call at a time (Invoke is disabled until the result is there) and
// reloads and applies the settings after it, in the order asked.
struct ConsoleModel {
  std::string title;
  std::vector<MethodDesc> methods;
  // The raw texts of the fields, one per argument.
  std::function<void(const MethodDesc& method, const std::vector<std::string>& args,
                     std::function<void(InvokeOutcome)> done)>
      invoke;
  std::function<void(std::function<void(LinkSettings)> done)> read_settings;
  // `done` gets "" when stored, else why not.
  std::function<void(const LinkSettings& settings, std::function<void(std::string)> done)> apply_settings;
  // Paints the control area; (0,0) is its top left corner. UI thread.
  std::function<void(cairo_t* cr, int width, int height)> paint;
  // The left mouse button pressed or released, or the pointer moved, over
  // the control area (coordinates as for paint); `left_held` while the left
  // button is down. UI thread.
  std::function<void(MouseAction action, bool left_held, int x, int y)> mouse;
  // Called on the UI thread every few hundred milliseconds while a call
  // runs; what it returns is logged (what the host sees meanwhile).
  std::function<std::vector<LogEntry>()> watch;
};

// Fills the fields of `method` and presses Invoke, as a person would.
struct ScriptedInvoke {
  std::string method;
  std::vector<std::string> args;
};

struct ConsoleOptions {
  // Every log entry is also written there, one line each (see LogFileLine).
  std::string log_path;
  // Run one after the other once the window shows.
  std::vector<ScriptedInvoke> script;
};

class MethodConsole {
 public:
  // Connects to the display. False (and a message on stderr) without one.
  static bool InitToolkit(int* argc, char*** argv);

  MethodConsole(ConsoleModel model, ConsoleOptions options);
  ~MethodConsole();
  MethodConsole(const MethodConsole&) = delete;
  MethodConsole& operator=(const MethodConsole&) = delete;

  // Adds an entry to the log. From any thread; entries from the UI thread
  // appear at once, others on the UI thread's next turn.
  void Append(LogEntry entry);
  // Paints the control area again (after the host painted a new picture).
  // From any thread, like Append.
  void RedrawControl();

  // Shows the window and runs until it is closed or the process is asked to
  // stop (SIGINT, SIGTERM). Returns 0, or 1 when the log file cannot be
  // written.
  int Run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvq::console
