// The console's window in GTK 3. Layout: the link settings on top; below, the
// method list on the left and, on the right, the argument fields with Invoke
// beside the control's area, above the log and the detail of its selected
// entry.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "method_console/log_text.h"
#include "method_console/method_console.h"

namespace kvq::console {
namespace {

// How often the host's view is looked at while a call runs.
constexpr guint kWatchIntervalMs = 100;
// Limits the result shown beside Invoke, through ShortenForView; the log entry for the same result
// gets the whole text.
constexpr std::size_t kResultChars = 160;

// The order must match the types given to gtk_list_store_new in BuildMethodList: two integers,
// then three strings. The last name is the number of columns, not a column. kMethodSearch is not
// shown; it holds the lower-case text the search field is compared with.
enum MethodColumn { kMethodIndex, kMethodId, kMethodName, kMethodSignature, kMethodSearch, kMethodColumns };
// All six columns are strings. Four are shown; kLogFull feeds the detail pane and Copy, and
// kLogTooltip holds the summary escaped as markup.
enum LogColumn { kLogTime, kLogKind, kLogName, kLogSummary, kLogFull, kLogTooltip, kLogColumns };

// Both sides of the method search go through this, the stored text and what is typed, so that
// letter case makes no difference. GLib allocates the lowered string, which has to be freed after
// the copy.
std::string Lower(std::string_view s) {
  gchar* l = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string out(l);
  g_free(l);
  return out;
}

// GTK takes UTF-8 only; a text from a file may be anything.
std::string Valid(std::string_view s) {
  gchar* v = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(v);
  g_free(v);
  return out;
}

// Local time with milliseconds, cut off rather than rounded: 45678 microseconds give 45, printed
// with leading zeros as ".045".
std::string NowText() {
  GDateTime* now = g_date_time_new_now_local();
  gchar* hms = g_date_time_format(now, "%H:%M:%S");
  char ms[16];
  std::snprintf(ms, sizeof ms, ".%03d", g_date_time_get_microsecond(now) / 1000);
  std::string out = std::string(hms) + ms;
  g_free(hms);
  g_date_time_unref(now);
  return out;
}

// The part of a signature after the method's name: type and name of each argument, separated by
// commas, then the return type. A method without arguments gives "() -> " and its return type.
std::string ParamList(const MethodDesc& m) {
  std::string s = "(";
  for (std::size_t i = 0; i < m.args.size(); ++i) {
    if (i != 0) s += ", ";
    s += m.args[i].type_name + " " + m.args[i].name;
  }
  s += ") -> " + m.returns;
  return s;
}

}  // namespace

// Holds the window and all its state. Widgets are touched on the UI thread only: a host callback
// that may come from another thread hands its work to Post, and FlushPending runs it in the GTK
// loop. Those callbacks keep a bare pointer to this object, so the host must not use them after
// the console is destroyed.
struct MethodConsole::Impl {
  ConsoleModel model;
  ConsoleOptions options;
  // The thread that constructs the console counts as the UI thread, so the same thread must call
  // Run. Append compares against this to choose between adding at once and posting.
  std::thread::id ui_thread = std::this_thread::get_id();

  std::FILE* log_file = nullptr;
  // Set when the log file cannot be opened or a write to it fails, and not cleared again. Run
  // gives 1 for it, so a caller learns that the log file is incomplete.
  bool log_failed = false;

  // Work handed to the UI thread by others: log entries, results, settings.
  std::mutex pending_mutex;
  // Tasks in the order they were posted; guarded by pending_mutex. Tasks still here when the
  // object is destroyed are dropped without being run.
  std::vector<std::function<void()>> pending;
  // ID of the idle source that will empty `pending`, 0 when none is scheduled.
  guint flush_source = 0;  // under pending_mutex

  GtkWidget* window = nullptr;
  GtkWidget* mode_combo = nullptr;
  GtkWidget* ip_entry = nullptr;
  GtkWidget* port_spin = nullptr;
  GtkWidget* settings_status = nullptr;

  GtkWidget* search = nullptr;
  GtkListStore* methods_store = nullptr;
  // A filtered view of methods_store, and the model the list shows. Its rows move as the search
  // changes, so a row's position is no index into model.methods; kMethodIndex is.
  GtkTreeModel* methods_filter = nullptr;
  GtkWidget* methods_view = nullptr;

  GtkWidget* signature_label = nullptr;
  GtkWidget* args_grid = nullptr;
  // The entry fields of `current`, one per argument and in the same order. ShowMethod rebuilds
  // them together with the grid; the pointers are not owned and die with the grid's children.
  std::vector<GtkWidget*> arg_entries;
  // Points into model.methods, so that vector must not change while the console exists. nullptr
  // until a method is first selected; it stays set when a search hides the method's row.
  const MethodDesc* current = nullptr;
  // Shared by all methods: a value typed for one method's argument is offered again for an
  // argument of the same name in another.
  std::map<std::string, std::string> remembered;  // last value per argument name
  GtkWidget* invoke_button = nullptr;
  GtkWidget* result_label = nullptr;
  bool busy = false;  // a call runs; its result is not there yet
  // The window takes input (Run is in its loop). Once it is closed, what the
  // host still reports goes to the log file only: the widgets may be gone.
  bool open = false;

  GtkWidget* area = nullptr;

  GtkListStore* log_store = nullptr;
  GtkWidget* log_view = nullptr;
  GtkTextBuffer* detail = nullptr;

  // The three kinds of GLib source below pass through the same rule: 0 means not installed. A
  // removed source's ID must be set back to 0, or a later g_source_remove would be given an ID
  // that is gone.
  guint watch_source = 0;
  guint script_source = 0;
  guint signal_sources[2] = {0, 0};
  // Index of the next entry of options.script to run. It advances before the step runs, so a step
  // that fails is not tried again.
  std::size_t script_next = 0;

  Impl(ConsoleModel m, ConsoleOptions o) : model(std::move(m)), options(std::move(o)) {
    // An empty path means no log file. "w" empties an existing file, so each console starts a new
    // log. The file is opened here rather than in Run, so entries appended before the window opens
    // are written too.
    if (!options.log_path.empty()) {
      log_file = std::fopen(options.log_path.c_str(), "w");
      if (log_file == nullptr) {
        std::fprintf(stderr, "cannot write the log file %s\n", options.log_path.c_str());
        log_failed = true;
      }
    }
  }

  // The sources go first, since their callbacks hold this object's address; the widgets follow,
  // then the models, and the log file last.
  ~Impl() {
    {
      // Post reads and writes flush_source under the same mutex, from any thread.
      std::lock_guard lock(pending_mutex);
      if (flush_source != 0) g_source_remove(flush_source);
      flush_source = 0;
    }
    if (watch_source != 0) g_source_remove(watch_source);
    if (script_source != 0) g_source_remove(script_source);
    for (guint s : signal_sources) {
      if (s != 0) g_source_remove(s);
    }
    // Still set only when the person has not closed the window, because the "destroy" handler
    // clears it. Destroying it here runs that handler, which is why the members it writes to must
    // still be alive.
    if (window != nullptr) gtk_widget_destroy(window);
    // gtk_list_store_new and gtk_tree_model_filter_new each gave a reference that is held here;
    // the tree views hold their own. The `detail` buffer is different: it belongs to its text view
    // and is not released here.
    if (methods_filter != nullptr) g_object_unref(methods_filter);
    if (methods_store != nullptr) g_object_unref(methods_store);
    if (log_store != nullptr) g_object_unref(log_store);
    if (log_file != nullptr) std::fclose(log_file);
  }

  // ---- building the window

  void Build() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), model.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    // Runs both when the person closes the window and when ~Impl destroys it. Clearing `window`
    // prevents a second destroy, and clearing `open` keeps later reports away from the widgets.
    // The loop level is checked because gtk_main_quit may only be called while a loop runs, which
    // is not so in the destructor after Run.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<Impl*>(self)->window = nullptr;
                       static_cast<Impl*>(self)->open = false;
                       if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     this);

    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(outer), 6);
    gtk_container_add(GTK_CONTAINER(window), outer);
    gtk_box_pack_start(GTK_BOX(outer), BuildSettings(), FALSE, FALSE, 0);

    GtkWidget* main_paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_box_pack_start(GTK_BOX(outer), main_paned, TRUE, TRUE, 0);
    gtk_paned_pack1(GTK_PANED(main_paned), BuildMethodList(), FALSE, FALSE);
    gtk_paned_set_position(GTK_PANED(main_paned), 430);

    GtkWidget* right = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    gtk_paned_pack2(GTK_PANED(main_paned), right, TRUE, FALSE);
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_pack_start(GTK_BOX(top), BuildArguments(), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(top), BuildControlArea(), FALSE, FALSE, 0);
    gtk_paned_pack1(GTK_PANED(right), top, FALSE, FALSE);
    gtk_paned_pack2(GTK_PANED(right), BuildLog(), TRUE, FALSE);
    gtk_paned_set_position(GTK_PANED(right), 330);
  }

  GtkWidget* BuildSettings() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Terminal link:"), FALSE, FALSE, 0);
    mode_combo = gtk_combo_box_text_new();
    // The first text is the row's ID, which ShowSettings selects by and ApplySettings reads back,
    // so the labels can change freely but the IDs must stay the mode numbers.
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(mode_combo), "0", "USB HID (Mode 0)");
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(mode_combo), "1", "TCP (Mode 1)");
    gtk_box_pack_start(GTK_BOX(box), mode_combo, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("IP"), FALSE, FALSE, 0);
    ip_entry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(ip_entry), 16);
    gtk_entry_set_max_length(GTK_ENTRY(ip_entry), 99);
    gtk_box_pack_start(GTK_BOX(box), ip_entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Port"), FALSE, FALSE, 0);
    // The range keeps the port handed to apply_settings within 1 to 65535 without a check of its
    // own.
    port_spin = gtk_spin_button_new_with_range(1, 65535, 1);
    gtk_box_pack_start(GTK_BOX(box), port_spin, FALSE, FALSE, 0);
    GtkWidget* apply = gtk_button_new_with_label("Apply");
    g_signal_connect(apply, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<Impl*>(self)->ApplySettings();
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(box), apply, FALSE, FALSE, 0);
    GtkWidget* reload = gtk_button_new_with_label("Reload");
    g_signal_connect(reload, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<Impl*>(self)->LoadSettings();
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(box), reload, FALSE, FALSE, 0);
    settings_status = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(settings_status), PANGO_ELLIPSIZE_END);
    gtk_box_pack_start(GTK_BOX(box), settings_status, TRUE, TRUE, 0);
    gtk_widget_set_halign(settings_status, GTK_ALIGN_START);
    return box;
  }

  GtkWidget* BuildMethodList() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    search = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(search), "Search methods, arguments, families");
    gtk_box_pack_start(GTK_BOX(box), search, FALSE, FALSE, 0);

    methods_store = gtk_list_store_new(kMethodColumns, G_TYPE_INT, G_TYPE_INT, G_TYPE_STRING,
                                       G_TYPE_STRING, G_TYPE_STRING);
    for (std::size_t i = 0; i < model.methods.size(); ++i) {
      const MethodDesc& m = model.methods[i];
      // Everything a method can be found by, joined with blanks: its name, family, event and
      // argument names. Lowered once here, so that filtering lowers only the typed text.
      std::string search_text = Lower(m.name + " " + m.group + " " + m.event);
      for (const ArgDesc& a : m.args) search_text += " " + Lower(a.name);
      GtkTreeIter it;
      gtk_list_store_append(methods_store, &it);
      // The store copies the strings, so the temporaries may end with the statement. The closing
      // -1 ends the list of column and value pairs.
      gtk_list_store_set(methods_store, &it, kMethodIndex, static_cast<gint>(i), kMethodId, m.id, kMethodName,
                         m.name.c_str(), kMethodSignature, ParamList(m).c_str(), kMethodSearch,
                         search_text.c_str(), -1);
    }
    methods_filter = gtk_tree_model_filter_new(GTK_TREE_MODEL(methods_store), nullptr);
    // Called for a row of the underlying store, not of the filter. The typed text must occur as
    // one piece, so two words match only where they stand side by side in the search text; an
    // empty field shows every method.
    gtk_tree_model_filter_set_visible_func(
        GTK_TREE_MODEL_FILTER(methods_filter),
        +[](GtkTreeModel* m, GtkTreeIter* it, gpointer self) -> gboolean {
          std::string needle = Lower(gtk_entry_get_text(GTK_ENTRY(static_cast<Impl*>(self)->search)));
          if (needle.empty()) return TRUE;
          gchar* hay = nullptr;
          gtk_tree_model_get(m, it, kMethodSearch, &hay, -1);
          bool match = hay != nullptr && std::string_view(hay).find(needle) != std::string_view::npos;
          g_free(hay);
          return match;
        },
        this, nullptr);
    // Changing the text does not by itself make the filter look at its rows again; it has to be
    // told to.
    g_signal_connect(search, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
                       gtk_tree_model_filter_refilter(
                           GTK_TREE_MODEL_FILTER(static_cast<Impl*>(self)->methods_filter));
                     }),
                     this);

    methods_view = gtk_tree_view_new_with_model(methods_filter);
    AddTextColumn(methods_view, "ID", kMethodId, false);
    AddTextColumn(methods_view, "Method", kMethodName, false);
    AddTextColumn(methods_view, "Parameters", kMethodSignature, true);
    gtk_tree_view_set_tooltip_column(GTK_TREE_VIEW(methods_view), kMethodSignature);
    gtk_tree_view_set_search_column(GTK_TREE_VIEW(methods_view), kMethodName);
    // Also fires when a search hides the selected row and the selection becomes empty;
    // OnMethodSelected then leaves the fields as they are.
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(methods_view)), "changed",
                     G_CALLBACK(+[](GtkTreeSelection*, gpointer self) {
                       static_cast<Impl*>(self)->OnMethodSelected();
                     }),
                     this);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), methods_view);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
    return box;
  }

  // Shared by the method list and the log. `column` is the index in the view's model whose text is
  // shown. An ellipsized column also expands, so it takes the width the others leave and cuts its
  // text instead of widening the view.
  static void AddTextColumn(GtkWidget* view, const char* title, int column, bool ellipsize) {
    GtkCellRenderer* r = gtk_cell_renderer_text_new();
    if (ellipsize) g_object_set(r, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    GtkTreeViewColumn* c = gtk_tree_view_column_new_with_attributes(title, r, "text", column, nullptr);
    gtk_tree_view_column_set_resizable(c, TRUE);
    if (ellipsize) gtk_tree_view_column_set_expand(c, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), c);
  }

  GtkWidget* BuildArguments() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    signature_label = gtk_label_new("Choose a method on the left.");
    gtk_label_set_line_wrap(GTK_LABEL(signature_label), TRUE);
    gtk_label_set_selectable(GTK_LABEL(signature_label), TRUE);
    gtk_widget_set_halign(signature_label, GTK_ALIGN_START);
    gtk_label_set_xalign(GTK_LABEL(signature_label), 0);
    gtk_box_pack_start(GTK_BOX(box), signature_label, FALSE, FALSE, 0);

    args_grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(args_grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(args_grid), 6);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroll), args_grid);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    invoke_button = gtk_button_new_with_label("Invoke");
    // Nothing can be invoked until ShowMethod has set `current`.
    gtk_widget_set_sensitive(invoke_button, FALSE);
    g_signal_connect(invoke_button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<Impl*>(self)->InvokeCurrent();
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(row), invoke_button, FALSE, FALSE, 0);
    result_label = gtk_label_new("");
    gtk_label_set_selectable(GTK_LABEL(result_label), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(result_label), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(result_label), 0);
    gtk_box_pack_start(GTK_BOX(row), result_label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    return box;
  }

  // Serves both press and release. Without a mouse callback, or for another button than the left,
  // it returns FALSE so that GTK goes on with the event.
  static gboolean OnAreaButton(GtkWidget*, GdkEventButton* e, gpointer self) {
    Impl* impl = static_cast<Impl*>(self);
    if (!impl->model.mouse || e->button != 1) return FALSE;
    const bool down = e->type == GDK_BUTTON_PRESS;
    // For a double click GTK sends an extra GDK_2BUTTON_PRESS after the second ordinary press.
    // Dropping it here gives the control exactly one kLeftDown for each time the button goes down.
    if (!down && e->type != GDK_BUTTON_RELEASE) return FALSE;
    impl->model.mouse(down ? MouseAction::kLeftDown : MouseAction::kLeftUp, down, static_cast<int>(e->x),
                      static_cast<int>(e->y));
    return TRUE;
  }

  GtkWidget* BuildControlArea() {
    GtkWidget* frame = gtk_frame_new("Control");
    area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, 320, 240);
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) -> gboolean {
                       Impl* impl = static_cast<Impl*>(self);
                       // The host paints straight into the widget's cairo context at its present
                       // size. Without a paint callback the area stays blank.
                       if (impl->model.paint) {
                         impl->model.paint(cr, gtk_widget_get_allocated_width(w),
                                           gtk_widget_get_allocated_height(w));
                       }
                       return FALSE;
                     }),
                     this);
    // A drawing area does not ask for mouse events by itself; without this mask the three handlers
    // below would not be called.
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(area, "button-press-event", G_CALLBACK(&Impl::OnAreaButton), this);
    g_signal_connect(area, "button-release-event", G_CALLBACK(&Impl::OnAreaButton), this);
    g_signal_connect(area, "motion-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer self) -> gboolean {
                       Impl* impl = static_cast<Impl*>(self);
                       if (!impl->model.mouse) return FALSE;
                       // The second argument tells whether the left button is held during the
                       // move, taken from the event's own state, so the control can follow a drag.
                       impl->model.mouse(MouseAction::kMove, (e->state & GDK_BUTTON1_MASK) != 0,
                                         static_cast<int>(e->x), static_cast<int>(e->y));
                       return TRUE;
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(frame), area);
    gtk_widget_set_valign(frame, GTK_ALIGN_START);
    return frame;
  }

  GtkWidget* BuildLog() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* title = gtk_label_new("Calls, results and events");
    gtk_box_pack_start(GTK_BOX(bar), title, FALSE, FALSE, 0);
    GtkWidget* copy = gtk_button_new_with_label("Copy");
    gtk_widget_set_tooltip_text(copy, "Copies the selected entry in full");
    g_signal_connect(copy, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<Impl*>(self)->CopySelected();
                     }),
                     this);
    GtkWidget* clear = gtk_button_new_with_label("Clear");
    g_signal_connect(clear, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       Impl* impl = static_cast<Impl*>(self);
                       // The detail text is a copy of the selected entry, and an empty selection
                       // does not clear it, so it is emptied separately. That comes after the
                       // store, so that no text written by a selection change during the clearing
                       // stays behind. The log file is not touched.
                       gtk_list_store_clear(impl->log_store);
                       gtk_text_buffer_set_text(impl->detail, "", -1);
                     }),
                     this);
    // Widgets packed from the end are placed from the right edge inwards, so Clear stands
    // rightmost and Copy to its left.
    gtk_box_pack_end(GTK_BOX(bar), clear, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(bar), copy, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);

    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    log_store = gtk_list_store_new(kLogColumns, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                   G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    log_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(log_store));
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(log_view), FALSE);  // its pop-up would cover the detail
    AddTextColumn(log_view, "Time", kLogTime, false);
    AddTextColumn(log_view, "Kind", kLogKind, false);
    AddTextColumn(log_view, "Name", kLogName, false);
    AddTextColumn(log_view, "Arguments / result", kLogSummary, true);
    // A signing event's arguments do not fit one column; the tooltip shows them all.
    gtk_tree_view_set_tooltip_column(GTK_TREE_VIEW(log_view), kLogTooltip);
    g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(log_view)), "changed",
                     G_CALLBACK(+[](GtkTreeSelection*, gpointer self) {
                       static_cast<Impl*>(self)->ShowSelectedEntry();
                     }),
                     this);
    GtkWidget* log_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(log_scroll), log_view);
    gtk_paned_pack1(GTK_PANED(paned), log_scroll, TRUE, FALSE);

    GtkWidget* text = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_CHAR);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(text), TRUE);
    detail = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    gtk_text_buffer_set_text(detail, "Select an entry to see it whole here (and copy parts of it).", -1);
    GtkWidget* text_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(text_scroll, -1, 160);
    gtk_container_add(GTK_CONTAINER(text_scroll), text);
    gtk_paned_pack2(GTK_PANED(paned), text_scroll, FALSE, FALSE);
    gtk_box_pack_start(GTK_BOX(box), paned, TRUE, TRUE, 0);
    return box;
  }

  // ---- settings

  void LoadSettings() {
    if (!model.read_settings) return;
    gtk_label_set_text(GTK_LABEL(settings_status), "reading...");
    // The callback goes through Post even when the host answers at once. When Run calls this
    // before the loop starts, the answer is therefore shown only after `open` is set; ShowSettings
    // would otherwise drop it.
    model.read_settings([this](LinkSettings s) { Post([this, s] { ShowSettings(s); }); });
  }

  void ShowSettings(const LinkSettings& s) {
    if (!open) return;
    // A mode other than 1 is shown as 0, the same rule ApplySettings uses when it reads the box.
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(mode_combo), s.mode == 1 ? "1" : "0");
    gtk_entry_set_text(GTK_ENTRY(ip_entry), Valid(s.ip).c_str());
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(port_spin), s.port);
    gtk_label_set_text(GTK_LABEL(settings_status), "as stored in config.ini");
  }

  void ApplySettings() {
    if (!model.apply_settings) return;
    LinkSettings s;
    const gchar* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(mode_combo));
    // No selection counts as mode 0. That is the state of the box until ShowSettings has filled
    // it.
    s.mode = (id != nullptr && std::string_view(id) == "1") ? 1 : 0;
    s.ip = gtk_entry_get_text(GTK_ENTRY(ip_entry));
    s.port = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(port_spin));
    gtk_label_set_text(GTK_LABEL(settings_status), "saving...");
    // The settings are copied into the callback, so the log entry shows what was sent even when
    // the fields have been edited while saving.
    model.apply_settings(s, [this, s](std::string why) {
      Post([this, s, why = std::move(why)] { SettingsApplied(s, why); });
    });
  }

  // `why` is the reason for a failure; empty means saved. The log entry is made either way, and
  // after the window is closed it still reaches the log file.
  void SettingsApplied(const LinkSettings& s, const std::string& why) {
    if (open) gtk_label_set_text(GTK_LABEL(settings_status), why.empty() ? "saved" : why.c_str());
    LogEntry e;
    e.kind = why.empty() ? EntryKind::kNote : EntryKind::kError;
    e.name = "link settings";
    e.fields = {{"Mode", std::to_string(s.mode), false},
                {"ip", s.ip, true},
                {"port", std::to_string(s.port), false}};
    if (!why.empty()) e.fields.push_back({"failed", why, false});
    AddEntry(std::move(e));
  }

  // ---- methods and arguments

  void OnMethodSelected() {
    GtkTreeModel* m = nullptr;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(methods_view)), &m,
                                         &it)) {
      return;  // keep the fields while a search hides the method
    }
    gint index = 0;
    gtk_tree_model_get(m, &it, kMethodIndex, &index, -1);
    // The index was stored when the list was built, so it holds whatever the search hides: the
    // first visible row may carry index 17 and gives methods[17].
    ShowMethod(&model.methods[static_cast<std::size_t>(index)]);
  }

  void ShowMethod(const MethodDesc* method) {
    // Must come before `current` changes and the entries are destroyed, as it pairs the old
    // method's argument names with the old fields.
    RememberFields();
    current = method;
    std::string sig = method->name + ParamList(*method);
    if (!method->event.empty()) sig += "\nreports through " + method->event;
    if (!method->group.empty()) sig += "\nfamily: " + method->group;
    gtk_label_set_text(GTK_LABEL(signature_label), sig.c_str());

    GList* children = gtk_container_get_children(GTK_CONTAINER(args_grid));
    // Destroying the children invalidates the pointers in arg_entries, hence the clear below.
    // g_list_free releases only the list itself.
    for (GList* c = children; c != nullptr; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    arg_entries.clear();

    for (std::size_t i = 0; i < method->args.size(); ++i) {
      const ArgDesc& a = method->args[i];
      gint row = static_cast<gint>(i);
      GtkWidget* label = gtk_label_new((a.type_name + " " + a.name).c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 1);
      gtk_grid_attach(GTK_GRID(args_grid), label, 0, row, 1, 1);
      GtkWidget* entry = gtk_entry_new();
      gtk_widget_set_hexpand(entry, TRUE);
      // Only a hint for input methods such as on-screen keyboards. It rejects nothing; the text
      // goes to model.invoke as typed.
      if (a.kind == ArgKind::kNumber) gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_NUMBER);
      if (auto r = remembered.find(a.name); r != remembered.end()) {
        gtk_entry_set_text(GTK_ENTRY(entry), r->second.c_str());
      }
      // Enter in a field acts as a click on Invoke. gtk_button_clicked sends the signal even when
      // the button is greyed out, so it is the `busy` test in InvokeCurrent that stops a second
      // call here.
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry*, gpointer self) {
                         gtk_button_clicked(GTK_BUTTON(static_cast<Impl*>(self)->invoke_button));
                       }),
                       this);
      gtk_grid_attach(GTK_GRID(args_grid), entry, 1, row, 1, 1);
      arg_entries.push_back(entry);
      // A path argument gets one button, a data argument two: "File..." enters the path itself,
      // "@File..." the path with "@" in front.
      if (a.kind == ArgKind::kPath || a.kind == ArgKind::kData) {
        AddChooserButton(entry, row, 2, "File...", "Fills in the path of a file", false);
      }
      if (a.kind == ArgKind::kData) {
        AddChooserButton(entry, row, 3, "@File...",
                         "Passes the text in a file (a Base64 picture, say) as the argument", true);
      }
    }
    if (method->args.empty()) {
      gtk_grid_attach(GTK_GRID(args_grid), gtk_label_new("(no arguments)"), 0, 0, 1, 1);
    }
    // The rows are made after the window was shown, and new widgets start hidden.
    gtk_widget_show_all(args_grid);
    // Another method may be chosen while a call runs. The button then stays off and the label
    // keeps the running call's text; FinishInvoke updates both.
    gtk_widget_set_sensitive(invoke_button, !busy);
    if (!busy) gtk_label_set_text(GTK_LABEL(result_label), "");
  }

  void AddChooserButton(GtkWidget* entry, gint row, gint column, const char* label,
                        const char* tooltip, bool contents) {
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_tooltip_text(button, tooltip);
    // The button carries its field and its mode as object data, so one click handler serves every
    // chooser button. The field is stored without a reference; it and the button are children of
    // the same grid and are destroyed together.
    g_object_set_data(G_OBJECT(button), "entry", entry);
    g_object_set_data(G_OBJECT(button), "contents", GINT_TO_POINTER(contents ? 1 : 0));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer self) {
                       static_cast<Impl*>(self)->ChooseFile(GTK_WIDGET(b));
                     }),
                     this);
    gtk_grid_attach(GTK_GRID(args_grid), button, column, row, 1, 1);
  }

  void ChooseFile(GtkWidget* button) {
    auto* entry = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(button), "entry"));
    bool contents = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "contents")) != 0;
    // Saving lets a person name a file that does not exist yet (the paths
    // the control writes to) as well as pick one that does.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        contents ? "Pass the text of a file" : "Choose a file", GTK_WINDOW(window),
        contents ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (path != nullptr) {
        // Choosing /tmp/pic.txt gives "@/tmp/pic.txt" for contents and "/tmp/pic.txt" otherwise.
        // The file is not read here.
        std::string text = contents ? std::string("@") + path : std::string(path);
        gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
        g_free(path);
      }
    }
    gtk_widget_destroy(dialog);
  }

  void RememberFields() {
    if (current == nullptr) return;
    // Both sizes are checked, so a field without an argument, or the reverse, is passed over. An
    // emptied field is remembered as empty and replaces the earlier value.
    for (std::size_t i = 0; i < arg_entries.size() && i < current->args.size(); ++i) {
      remembered[current->args[i].name] = gtk_entry_get_text(GTK_ENTRY(arg_entries[i]));
    }
  }

  void InvokeCurrent() {
    // One call at a time: busy holds from here until FinishInvoke has run. This test covers Enter
    // and scripted clicks as well as the button.
    if (current == nullptr || !model.invoke || busy) return;
    const MethodDesc& m = *current;
    std::vector<std::string> raw;
    LogEntry call;
    call.kind = EntryKind::kCall;
    call.name = m.name;
    for (std::size_t i = 0; i < arg_entries.size(); ++i) {
      raw.emplace_back(gtk_entry_get_text(GTK_ENTRY(arg_entries[i])));
      call.fields.push_back({m.args[i].name, raw.back(), m.args[i].kind != ArgKind::kNumber});
    }
    RememberFields();
    // Logged before the call starts, so that the entry stands above the events and the result it
    // leads to.
    AddEntry(std::move(call));

    busy = true;
    gtk_widget_set_sensitive(invoke_button, FALSE);
    gtk_label_set_text(GTK_LABEL(result_label), ("Running " + m.name + "...").c_str());
    // Started only for the duration of a call. FinishInvoke removes it, or Run when the window
    // closes first.
    if (model.watch) watch_source = g_timeout_add(kWatchIntervalMs, &Impl::Watch, this);
    // The name is copied because `current` may be another method by the time the result arrives.
    // The result goes through Post, so FinishInvoke runs on the UI thread and not inside this
    // call, even when the host answers immediately.
    model.invoke(m, raw, [this, name = m.name](InvokeOutcome outcome) {
      Post([this, name, outcome = std::move(outcome)] { FinishInvoke(name, outcome); });
    });
  }

  void FinishInvoke(const std::string& name, const InvokeOutcome& outcome) {
    busy = false;
    if (watch_source != 0) g_source_remove(watch_source);
    watch_source = 0;
    LogEntry done;
    done.kind = outcome.ok ? EntryKind::kReturn : EntryKind::kError;
    done.name = name;
    done.fields.push_back({outcome.ok ? "result" : "failed", outcome.text, false});
    AddEntry(std::move(done));
    // With the window closed only the log file gets the result; the widgets are left alone and no
    // further scripted call is started.
    if (!open) return;
    gtk_widget_set_sensitive(invoke_button, current != nullptr);
    std::string shown = (outcome.ok ? "Result: " : "Failed: ") + ShortenForView(outcome.text, kResultChars);
    gtk_label_set_text(GTK_LABEL(result_label), Valid(shown).c_str());
    gtk_widget_queue_draw(area);
    // ScriptStep stops itself while a call runs, and this takes it up again. The test for 0
    // prevents a second source when one is still installed.
    if (script_next < options.script.size() && script_source == 0) {
      script_source = g_idle_add(&Impl::ScriptStep, this);
    }
  }

  static gboolean Watch(gpointer self) {
    Impl* impl = static_cast<Impl*>(self);
    // The host gives back the entries it found at this look, possibly none; they are added on the
    // UI thread in the order given.
    for (LogEntry& e : impl->model.watch()) impl->AddEntry(std::move(e));
    return G_SOURCE_CONTINUE;
  }

  // Runs `task` on the UI thread's next turn; from any thread.
  void Post(std::function<void()> task) {
    // Covers both the queue and flush_source, so a task cannot be added between FlushPending's
    // swap and its reset and then be left without a source to run it.
    std::lock_guard lock(pending_mutex);
    pending.push_back(std::move(task));
    // One source serves a whole batch: three tasks posted before the loop gets round to it install
    // one idle source, and FlushPending runs all three in order. g_idle_add may be called from any
    // thread.
    if (flush_source == 0) flush_source = g_idle_add(&Impl::FlushPending, this);
  }

  // ---- the log

  void AddEntry(LogEntry entry) {
    // Taken when the UI thread handles the entry, not when it was posted. The log file and the
    // window show the same time.
    std::string time = NowText();
    if (log_file != nullptr) {
      std::string line = LogFileLine(time, entry) + "\n";
      // Flushed after each entry, so that what was logged is handed to the system even if the
      // process ends abruptly. A failed write does not stop the console; it shows in Run's result.
      if (std::fputs(line.c_str(), log_file) < 0 || std::fflush(log_file) != 0) log_failed = true;
    }
    // Before Run opens the window and after it closes, entries go to the log file alone.
    if (!open) return;
    std::string summary = Valid(EntrySummary(entry));
    std::string full = Valid(entry.name + "\n" + EntryFullText(entry));
    gchar* tooltip = g_markup_escape_text(summary.c_str(), -1);  // tooltips are markup
    GtkTreeIter it;
    gtk_list_store_append(log_store, &it);
    gtk_list_store_set(log_store, &it, kLogTime, time.c_str(), kLogKind,
                       std::string(KindName(entry.kind)).c_str(), kLogName, Valid(entry.name).c_str(),
                       kLogSummary, summary.c_str(), kLogFull, full.c_str(), kLogTooltip, tooltip, -1);
    g_free(tooltip);
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(log_store), &it);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(log_view), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
    // An event from the control often goes with a change in what it shows, so its area is painted
    // again.
    if (entry.kind == EntryKind::kEvent) gtk_widget_queue_draw(area);
  }

  // False, with *out unchanged, when no entry is selected. The text comes from the hidden kLogFull
  // column, so it is not shortened like the visible summary.
  bool SelectedFullText(std::string* out) {
    GtkTreeModel* m = nullptr;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(log_view)), &m, &it)) {
      return false;
    }
    gchar* full = nullptr;
    gtk_tree_model_get(m, &it, kLogFull, &full, -1);
    *out = full != nullptr ? full : "";
    g_free(full);
    return true;
  }

  void ShowSelectedEntry() {
    std::string full;
    if (SelectedFullText(&full)) gtk_text_buffer_set_text(detail, full.c_str(), -1);
  }

  void CopySelected() {
    std::string full;
    if (!SelectedFullText(&full)) return;
    GtkClipboard* clipboard = gtk_widget_get_clipboard(window, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, full.c_str(), -1);
  }

  static gboolean FlushPending(gpointer self) {
    Impl* impl = static_cast<Impl*>(self);
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(impl->pending_mutex);
      // Takes the whole queue under the lock and runs it after the lock is released. A task may
      // call Post itself, and locking the same mutex again on this thread would hang. Such a task
      // finds flush_source at 0 and installs a new source for the next turn.
      tasks.swap(impl->pending);
      impl->flush_source = 0;
    }
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
  }

  // ---- scripted invokes: the same selection, fields and button as by hand,
  // each once the one before has its result.

  static gboolean ScriptStep(gpointer self) {
    Impl* impl = static_cast<Impl*>(self);
    if (impl->script_next < impl->options.script.size()) {
      impl->RunScripted(impl->options.script[impl->script_next++]);
    }
    // Goes on at once after a step that started no call, such as an unknown method. After one that
    // did, busy is set and the source ends. With a bad first step and a good second one, the first
    // turn logs the error and the second makes the call.
    if (impl->script_next < impl->options.script.size() && !impl->busy) return G_SOURCE_CONTINUE;
    impl->script_source = 0;  // FinishInvoke goes on
    return G_SOURCE_REMOVE;
  }

  void RunScripted(const ScriptedInvoke& step) {
    gtk_entry_set_text(GTK_ENTRY(search), step.method.c_str());
    // The search field reports a change only after a short delay, so the filter is run here
    // directly; otherwise the loop below could still see the rows of the previous search.
    gtk_tree_model_filter_refilter(GTK_TREE_MODEL_FILTER(methods_filter));
    GtkTreeIter it;
    bool found = false;
    for (gboolean more = gtk_tree_model_get_iter_first(methods_filter, &it); more;
         more = gtk_tree_model_iter_next(methods_filter, &it)) {
      gchar* name = nullptr;
      gtk_tree_model_get(methods_filter, &it, kMethodName, &name, -1);
      // The filter ignores case and finds parts of names, so "Open" also leaves "OpenFile" in the
      // list. Only the exact name, case included, is accepted.
      found = name != nullptr && step.method == name;
      g_free(name);
      // Leaves `it` on the matching row for the selection below; another pass would also overwrite
      // `found`.
      if (found) break;
    }
    if (!found) {
      AddEntry({EntryKind::kError, step.method, {{"failed", "no such method", false}}});
      return;
    }
    // Selecting a different row runs OnMethodSelected before this returns, so arg_entries already
    // belongs to the scripted method on the next line.
    gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(methods_view)), &it);
    if (step.args.size() > arg_entries.size()) {
      AddEntry({EntryKind::kError, step.method,
                {{"failed", "takes " + std::to_string(arg_entries.size()) + " arguments", false}}});
      return;
    }
    for (std::size_t i = 0; i < arg_entries.size(); ++i) {
      // Every field is written, the missing ones as empty: one argument for a method with two
      // clears the second field. Otherwise a remembered value from an earlier call would be
      // passed.
      gtk_entry_set_text(GTK_ENTRY(arg_entries[i]), i < step.args.size() ? step.args[i].c_str() : "");
    }
    gtk_button_clicked(GTK_BUTTON(invoke_button));
  }
};

// Must succeed before a MethodConsole is constructed, as the constructor already creates widgets.
// gtk_init_check reports a missing display instead of ending the process, and takes GTK's own
// options out of argv.
bool MethodConsole::InitToolkit(int* argc, char*** argv) {
  if (gtk_init_check(argc, argv)) return true;
  std::fprintf(stderr, "cannot open the display (is DISPLAY set?)\n");
  return false;
}

MethodConsole::MethodConsole(ConsoleModel model, ConsoleOptions options)
    : impl_(std::make_unique<Impl>(std::move(model), std::move(options))) {
  impl_->Build();
}

// Defined here because destroying impl_ needs the complete Impl, which only this file has.
MethodConsole::~MethodConsole() = default;

void MethodConsole::Append(LogEntry entry) {
  // On the UI thread the entry is added at once and may thus come before entries other threads
  // have posted but the loop has not yet taken.
  if (std::this_thread::get_id() == impl_->ui_thread) {
    impl_->AddEntry(std::move(entry));
    return;
  }
  impl_->Post([impl = impl_.get(), entry = std::move(entry)]() mutable { impl->AddEntry(std::move(entry)); });
}

void MethodConsole::RedrawControl() {
  // Posted even from the UI thread; `open` is tested when the task runs, since the window may have
  // been closed in between.
  impl_->Post([impl = impl_.get()] {
    if (impl->open) gtk_widget_queue_draw(impl->area);
  });
}

int MethodConsole::Run() {
  Impl& impl = *impl_;
  // A log file that could not be opened ends the run before the window is shown or a scripted call
  // made.
  if (impl.log_failed) return 1;
  impl.LoadSettings();
  gtk_widget_show_all(impl.window);
  // GLib calls this from the main loop and not inside the signal handler, so GTK calls are
  // allowed. Returning G_SOURCE_CONTINUE keeps the sources installed, and their IDs valid for
  // ~Impl to remove.
  auto quit = +[](gpointer) -> gboolean {
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_CONTINUE;
  };
  impl.signal_sources[0] = g_unix_signal_add(SIGTERM, quit, nullptr);
  impl.signal_sources[1] = g_unix_signal_add(SIGINT, quit, nullptr);
  if (!impl.options.script.empty()) impl.script_source = g_idle_add(&Impl::ScriptStep, &impl);
  // Set before the loop starts, so the posted settings and the first scripted step, which run only
  // inside gtk_main, find the window open.
  impl.open = true;
  gtk_main();
  impl.open = false;
  // No more scripted calls, nor looks while one runs: the window is going.
  if (impl.script_source != 0) g_source_remove(impl.script_source);
  impl.script_source = 0;
  if (impl.watch_source != 0) g_source_remove(impl.watch_source);
  impl.watch_source = 0;
  // The result speaks for the log file only: failed calls and script errors are entries in the log
  // and still give 0.
  return impl.log_failed ? 1 : 0;
}

}  // namespace kvq::console
