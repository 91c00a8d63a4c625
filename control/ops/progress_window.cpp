/*
 * Shows a progress window that lives on a thread of its own. Start launches the thread and returns
 * once Open has created the window; Run then pumps messages until closed_ is set and destroys the
 * window on that same thread. Progress arrives as window messages: OnMessage writes it to state_
 * under mutex_ and asks for a repaint, and Paint reads it back under the same lock. The destructor
 * sets closed_ and waits for the thread to finish.
 */
#include "ops/progress_window.h"

#include <cairo.h>

#include <cstdio>

#include "platform/thread.h"

namespace kvq {
namespace {

// Passed to each PumpMessages call; closed_ is looked at again between two slices, so a larger
// value would delay closing.
constexpr int kPumpSliceMs = 50;
constexpr const char* kCloseQuestion = "茫茫人海,相遇是緣\n是否緣分已盡？不在相見？";
constexpr const char* kCloseCaption = "温馨提示";

void SetColour(cairo_t* cr, std::uint32_t rgb) {
  // Splits 0xRRGGBB into cairo's 0 to 1 range: 0x505A64 gives 80/255, 90/255 and 100/255.
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// The picture beside the update dialog's bar: a terminal with an arrow onto it.
void PaintUpdatePicture(cairo_t* cr, const progress_layout::Box& b) {
  SetColour(cr, 0x505A64);
  cairo_rectangle(cr, b.x + 8, b.y + 4, b.w - 16, b.h - 20);
  cairo_fill(cr);
  SetColour(cr, 0xBFD9F2);
  cairo_rectangle(cr, b.x + 12, b.y + 8, b.w - 24, b.h - 28);
  cairo_fill(cr);
  SetColour(cr, 0x505A64);
  cairo_rectangle(cr, b.x + b.w / 2 - 4, b.y + b.h - 16, 8, 8);
  cairo_rectangle(cr, b.x + 16, b.y + b.h - 8, b.w - 32, 4);
  cairo_fill(cr);
  SetColour(cr, progress_layout::kFilledColour);
  const double cx = b.x + b.w / 2.0;
  cairo_move_to(cr, cx - 10, b.y + 16);
  cairo_line_to(cr, cx + 10, b.y + 16);
  cairo_line_to(cr, cx, b.y + 30);
  cairo_close_path(cr);
  cairo_fill(cr);
}

}  // namespace

std::string FormatElapsed(long seconds) {
  char text[64];
  // 3725 seconds give "01:02:05". Hours do not wrap at a day, and from 100 on they simply take
  // more digits.
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

void PaintProgressBar(cairo_t* cr, const progress_layout::Box& box, int percent) {
  using namespace progress_layout;
  const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // Where the filled part ends: a box 200 wide at 25 percent splits at 50.
  const double split = box.w * clamped / 100.0;
  SetColour(cr, kFilledColour);
  cairo_rectangle(cr, box.x, box.y, split, box.h);
  cairo_fill(cr);
  SetColour(cr, kRestColour);
  cairo_rectangle(cr, box.x + split, box.y, box.w - split, box.h);
  cairo_fill(cr);

  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(clamped));
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, box.h * 0.55);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text, &ext);
  // cairo places text by its origin on the baseline, not by the corner of its ink; taking off the
  // bearings centres the ink itself.
  const double tx = box.x + (box.w - ext.width) / 2 - ext.x_bearing;
  const double ty = box.y + (box.h - ext.height) / 2 - ext.y_bearing;
  // The same text twice, each clipped to one part, so it reads over both.
  for (int part = 0; part < 2; ++part) {
    // cairo_clip can only narrow the current clip. Without the save and restore, the second part
    // would be cut to its overlap with the first, and its text would vanish.
    cairo_save(cr);
    if (part == 0) {
      cairo_rectangle(cr, box.x, box.y, split, box.h);
    } else {
      cairo_rectangle(cr, box.x + split, box.y, box.w - split, box.h);
    }
    cairo_clip(cr);
    SetColour(cr, part == 0 ? kTextOnFilled : kTextOnRest);
    cairo_move_to(cr, tx, ty);
    cairo_show_text(cr, text);
    cairo_restore(cr);
  }
}

ProgressWindow::ProgressWindow(std::string gbk_text, Kind kind) : kind_(kind) {
  state_.gbk_text = std::move(gbk_text);
}

// Returns nullptr when the thread does not start; the destructor then finds nothing to join and
// does not wait for finished_.
std::unique_ptr<ProgressWindow> ProgressWindow::Start(std::string gbk_text, Kind kind) {
  std::unique_ptr<ProgressWindow> bar(new ProgressWindow(std::move(gbk_text), kind));
  ProgressWindow* self = bar.get();
  bar->thread_ = plat::StartOwnedThread([self] {
    self->Open();
    self->opened_.Set();
    self->Run();
    self->finished_.Set();
  });
  if (!bar->thread_.joinable()) return nullptr;
  // The caller may be the UI thread, which the window's thread needs while it
  // opens and closes the window: these waits handle its calls.
  bar->opened_.Wait();
  return bar;
}

ProgressWindow::~ProgressWindow() {
  closed_.store(true);
  if (thread_.joinable()) {
    // Waited for before the join, because a bare join would block without handling the calls that
    // the window's thread still makes while it destroys the window.
    finished_.Wait();
    thread_.join();
  }
}

ProgressState ProgressWindow::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void ProgressWindow::Open() {
  using namespace progress_layout;
  plat::WindowOptions options;
  options.gbk_title = kProgressTitle;
  options.width = kWidth;
  options.height = kHeight;
  options.tool_window = true;
  options.closable = false;
  options.paint = [this](_cairo* cr, int, int) { Paint(cr); };
  const plat::WindowHandle w = plat::CreateVisibleWindow(
      options, [this](std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) { return OnMessage(msg, wp, lp); });
  window_.store(w);
  // Copied out under the lock, so that mutex_ is free again when the controls are created.
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text = state_.gbk_text;
  }
  // The status and elapsed texts belong to the transfer window; the update dialog is painted with
  // a picture beside its bar instead.
  if (kind_ == Kind::kTransfer) {
    plat::CreateStaticText(w, kStatusTextId, text, kStatusText.x, kStatusText.y, kStatusText.w, kStatusText.h);
    plat::CreateStaticText(w, kElapsedTextId, FormatElapsed(0), kElapsedText.x, kElapsedText.y, kElapsedText.w,
                           kElapsedText.h);
  }
  plat::SetTimer(w, kElapsedTimerId, 1000);
  plat::CenterWindow(w);
  plat::ShowWindow(w, true);
}

void ProgressWindow::Run() {
  while (!closed_.load()) plat::PumpMessages(kPumpSliceMs);
  // Taking the handle out leaves 0 in window_, so later readers do not get a handle to a destroyed
  // window.
  const plat::WindowHandle w = window_.exchange(0);
  if (w != 0) plat::DestroyMessageWindow(w);
}

void ProgressWindow::Paint(cairo_t* cr) {
  int percent = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    percent = state_.percent;
  }
  // The dialog's own face colour behind the bar and the texts.
  cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
  cairo_paint(cr);
  if (kind_ == Kind::kUpdateDialog) {
    PaintUpdatePicture(cr, progress_layout::kUpdatePicture);
    PaintProgressBar(cr, progress_layout::kUpdateBar, percent);
  } else {
    PaintProgressBar(cr, progress_layout::kBar, percent);
  }
}

// A yes stops the timer and sets closed_, which ends the loop in Run; with another answer the
// window stays up.
void ProgressWindow::AskToClose() {
  // The window manager may ask again while the question is up.
  if (asking_) return;
  asking_ = true;
  const int answer = plat::MessageBox(kCloseQuestion, kCloseCaption, plat::kMbYesNo | plat::kMbIconQuestion);
  asking_ = false;
  if (answer == plat::kIdYes) {
    plat::KillTimer(window_.load(), kElapsedTimerId);
    closed_.store(true);
  }
}

// Never holds mutex_ across a window call: Paint takes it.
std::intptr_t ProgressWindow::OnMessage(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  const plat::WindowHandle w = window_.load();
  // Posted, never sent: the host's window may belong to a thread that is
  // blocked in the very transfer this window shows.
  if (msg >= kProgressPosition && msg <= kProgressHide) {
    // The echo window is looked up by title for each progress message; if there is none, the
    // message is handled here alone.
    if (const plat::WindowHandle echo = plat::FindWindow(kProgressEchoTitle); echo != 0)
      plat::PostMessage(echo, msg, wparam, lparam);
  }
  switch (msg) {
    case kProgressPosition:
      // lparam is the total and wparam the position. A total of 0 or less leaves the percentage as
      // it was and keeps the division below from failing.
      if (lparam > 0) {
        // Widened before multiplying, since 50,000,000 * 100 no longer fits 32 bits. 300 of 1200
        // gives 25; 1500 of 1200 gives 125 and is stored as 100.
        const long long percent = static_cast<long long>(wparam) * 100 / lparam;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          state_.percent = static_cast<int>(percent > 100 ? 100 : percent < 0 ? 0 : percent);
        }
        plat::InvalidateWindow(w);
      }
      return 0;
    case kProgressClose:
      plat::KillTimer(w, kElapsedTimerId);
      closed_.store(true);
      return 0;
    case kProgressFiles: {
      char text[64];
      // wparam is the number of files done, lparam the total: 3 and 10 read as "已更新文件3/10".
      std::snprintf(text, sizeof text, "已更新文件%d/%d", static_cast<int>(wparam), static_cast<int>(lparam));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.gbk_text = text;
      }
      plat::SetDlgItemText(w, kStatusTextId, text);
      return 0;
    }
    case kProgressShow:
      {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.visible = true;
      }
      plat::CenterWindow(w);
      plat::ShowWindow(w, true);
      return 0;
    case kProgressHide:
      {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.visible = false;
      }
      plat::ShowWindow(w, false);
      return 0;
    case plat::kWmTimer:
      if (wparam == kElapsedTimerId) {
        long seconds = 0;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Counted and copied in one step under the lock, so the label can be set after the lock
          // is released.
          seconds = ++state_.elapsed_seconds;
        }
        plat::SetDlgItemText(w, kElapsedTextId, FormatElapsed(seconds));
      }
      return 0;
    case plat::kWmClose:
      // The window is not destroyed here: a yes to the question sets closed_, and Run does the
      // rest.
      AskToClose();
      return 0;
    default:
      return 0;
  }
}

}  // namespace kvq
