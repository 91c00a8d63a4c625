/*
 * Describes the control's methods to the console, runs calls on the control and keeps a picture of
 * it for display. BindHost ties this together: its invoke callback posts a task that converts the
 * texts, calls the control, renders the picture and then reports through done. Painting skips that
 * route, because Show draws the last finished image and records the area's size, which the next
 * Render picks up. The image and the size are what the two threads share, under ControlPicture's
 * mutex.
 */
#include "kvq-testcon/control_binding.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <mutex>
#include <utility>
#include <string_view>
#include <variant>

#include "control/cairo_paint_surface.h"
#include "control/interface_table.h"
#include "devicelink/device_session.h"
#include "devicelink/progress_messages.h"
#include "host_args/call_args.h"
#include "platform/ui.h"

namespace kvq::testcon {
namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// What a negative result means, so a person need not look it up.
std::string_view CodeMeaning(std::int32_t code) {
  switch (code) {
    case -1: return "invalid argument";
    case -2: return "the terminal refused";
    case -3: return "terminal not reachable";
    case -4: return "sending failed";
    case -5: return "receiving failed";
    case -6: return "local file error";
    case -7: return "protocol or state error (busy?)";
    case -9: return "the terminal stopped the operation";
    case -10: return "unusable reply data";
    default: return "";
  }
}

// The meaning is chosen by the number alone, whichever method returned it: -3 becomes "-3
// (terminal not reachable)", while 5 or -8, which have no entry, stay bare.
std::string ValueText(const Variant& value) {
  if (const auto* n = std::get_if<std::int32_t>(&value)) {
    std::string text = std::to_string(*n);
    if (std::string_view meaning = CodeMeaning(*n); !meaning.empty()) {
      text += " (" + std::string(meaning) + ")";
    }
    return text;
  }
  if (const auto* s = std::get_if<std::string>(&value)) return "\"" + *s + "\"";
  return "(none)";
}

std::string StatusText(const std::string& method, std::int32_t status) {
  switch (status) {
    case disp::kMemberNotFound: return method + " is not implemented in this build";
    case disp::kTypeMismatch:
    case disp::kBadParamCount: return "the control refused the arguments of " + method;
    case disp::kUnknownName: return "the control does not know " + method;
    default: return method + " failed inside the control";
  }
}

}  // namespace

// The order of the tests decides: a long is a number whatever its name, and the path endings come
// before the data names, so "Base64Path" would be a path and not data.
console::ArgKind ArgKindFor(const Param& param) {
  if (param.type == ValueType::kLong) return console::ArgKind::kNumber;
  const std::string& n = param.name;
  if (EndsWith(n, "Path") || EndsWith(n, "FileName") || n == "FileFullName") {
    return console::ArgKind::kPath;
  }
  // Pictures, documents and Base64 texts: a path, a URL or the data itself.
  static constexpr std::array<std::string_view, 16> kData = {
      "photo", "TellerPhoto", "Img1", "Img2", "Image1", "Image2", "PNG", "SignName",
      "FingerPrint", "FP1", "FP2", "Signature", "Template", "Content", "FaceFeature", "FingerFeature"};
  if (n.find("Base64") != std::string::npos) return console::ArgKind::kData;
  // Whole names are compared, case included, so "photo" matches and "Photo" does not. Keep the
  // array's extent equal to its list: a larger one would add empty entries that match an empty
  // name.
  for (std::string_view d : kData) {
    if (n == d) return console::ArgKind::kData;
  }
  return console::ArgKind::kText;
}

std::vector<console::MethodDesc> DescribeMethods() {
  std::vector<console::MethodDesc> out;
  for (const MethodInfo& m : Methods()) {
    console::MethodDesc d;
    d.id = m.dispid;
    d.name = m.name;
    for (const Param& p : m.params) {
      // TypeName returns a view, so it is copied into a string that the description owns.
      d.args.push_back({p.name, std::string(host::TypeName(p.type)), ArgKindFor(p)});
    }
    d.returns = host::TypeName(m.result);
    d.event = m.event;
    d.group = std::string(FamilyName(m.family));
    out.push_back(std::move(d));
  }
  return out;
}

// Nothing reaches the control until the name is found and every text has converted. A true outcome
// means only that the call was carried out: a method returning -3 still gives true, with the code
// in the text.
console::InvokeOutcome InvokeMethod(CKVQCtrl& ctrl, const std::string& method,
                                    const std::vector<std::string>& raw_args) {
  const MethodInfo* info = FindMethod(method);
  if (info == nullptr) return {false, "the control does not know " + method};
  std::vector<Variant> values;
  std::string error;
  if (!host::ConvertArguments(*info, raw_args, &values, &error)) return {false, error};
  InvokeResult r = ctrl.Invoke(info->name, values);
  if (r.status != disp::kOk) return {false, StatusText(info->name, r.status)};
  return {true, ValueText(r.value)};
}

console::LinkSettings ReadLinkSettings(CKVQCtrl& ctrl) {
  console::LinkSettings s;
  InvokeResult mode = ctrl.Invoke("KVQ_GetMode", {});
  // If the result holds no integer, the mode keeps the default from LinkSettings; the IP below is
  // treated the same way.
  if (const auto* n = std::get_if<std::int32_t>(&mode.value)) s.mode = *n;
  InvokeResult ip = ctrl.Invoke("KVQ_GetIP", {});
  if (const auto* t = std::get_if<std::string>(&ip.value)) s.ip = *t;
  s.port = ReadTerminalAddress(ctrl.config_path()).port;
  return s;
}

std::string ApplyLinkSettings(CKVQCtrl& ctrl, const console::LinkSettings& settings) {
  // Checked before anything is stored, so a refused value leaves the link as it was.
  if (settings.mode != 0 && settings.mode != kModeTcp) return "the mode must be 0 (USB HID) or 1 (TCP)";
  if (settings.port <= 0 || settings.port > 65535) return "the port must be 1 to 65535";
  // From here each step stores its value and the first failure returns at once. Nothing is rolled
  // back, so when KVQ_SetMode fails the new IP remains set.
  InvokeResult ip = ctrl.Invoke("KVQ_SetIP", {Variant(settings.ip)});
  // Variants compare by held type as well as value, so only the integer 0 counts as success, not a
  // text "0".
  if (ip.status != disp::kOk || ip.value != Variant(std::int32_t{0})) {
    return "KVQ_SetIP returned " + ValueText(ip.value);
  }
  InvokeResult mode = ctrl.Invoke("KVQ_SetMode", {Variant(std::int32_t{settings.mode})});
  if (mode.status != disp::kOk || mode.value != Variant(std::int32_t{0})) {
    return "KVQ_SetMode returned " + ValueText(mode.value);
  }
  if (!WriteTerminalPort(ctrl.config_path(), settings.port)) return "config.ini cannot be written";
  // The empty string means that all three settings were stored.
  return "";
}

console::LogEntry EventEntry(int dispid, const std::vector<Variant>& args) {
  console::LogEntry e;
  e.kind = console::EntryKind::kEvent;
  const EventInfo* info = FindEvent(dispid);
  // An event missing from the table is still logged, under its number, such as "event 7".
  e.name = info != nullptr ? info->name : "event " + std::to_string(dispid);
  for (std::size_t i = 0; i < args.size(); ++i) {
    console::LogField f;
    // Values beyond the declared arguments get names counted from 1, so the third becomes "arg3".
    f.name = info != nullptr && i < info->args.size() ? info->args[i].name : "arg" + std::to_string(i + 1);
    if (const auto* s = std::get_if<std::string>(&args[i])) {
      f.value = *s;
      f.quoted = true;
    } else if (const auto* n = std::get_if<std::int32_t>(&args[i])) {
      f.value = std::to_string(*n);
    }
    e.fields.push_back(std::move(f));
  }
  return e;
}

void PaintControl(CKVQCtrl& ctrl, cairo_t* cr, int width, int height) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // Cairo gives the clip as doubles; rounding outwards keeps partly covered pixels in the invalid
  // area, so 10.4 to 20.2 becomes 10 to 21.
  const Rect invalid{static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
                     static_cast<int>(std::ceil(x2)), static_cast<int>(std::ceil(y2))};
  CairoPaintSurface surface(cr);
  ctrl.OnDraw(Rect{0, 0, width, height}, invalid, &surface);
}

ControlPicture::~ControlPicture() {
  if (image_ != nullptr) cairo_surface_destroy(image_);
}

void ControlPicture::Render(CKVQCtrl& ctrl) {
  int width = 0;
  int height = 0;
  {
    // The lock is held only to copy the size. Painting then runs without it, so Show need not wait
    // for the control to draw.
    std::lock_guard lock(mutex_);
    width = width_;
    height = height_;
  }
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(image);
  PaintControl(ctrl, cr, width, height);
  cairo_destroy(cr);
  // Finishes pending drawing before the image is handed to Show on the other thread.
  cairo_surface_flush(image);
  std::lock_guard lock(mutex_);
  // After the swap the local variable holds the previous picture, which is null the first time,
  // and the lines below release it. Show paints under the same lock, so it cannot be using that
  // picture now.
  std::swap(image_, image);
  if (image != nullptr) cairo_surface_destroy(image);
}

void ControlPicture::Show(cairo_t* cr, int width, int height) {
  std::lock_guard lock(mutex_);
  // At least 1 by 1, so Render never creates an empty image. The size is stored before the null
  // test so that even the first Render can use the real area.
  width_ = width > 0 ? width : 1;
  height_ = height > 0 ? height : 1;
  if (image_ == nullptr) return;
  // The image is drawn unscaled from the top-left corner, so after a resize the old size shows
  // until the next Render.
  cairo_set_source_surface(cr, image_, 0, 0);
  cairo_paint(cr);
}

console::ConsoleModel BindHost(PostToHost post, ControlPicture& picture) {
  console::ConsoleModel m;
  m.title = "kvq-testcon";
  m.methods = DescribeMethods();
  m.invoke = [post, &picture](const console::MethodDesc& method, const std::vector<std::string>& args,
                              std::function<void(console::InvokeOutcome)> done) {
    // The task may run after this callback has returned, so the name, arguments and done are
    // captured by copy; only the picture is held by reference.
    auto task = [name = method.name, args, done, &picture](CKVQCtrl& ctrl) {
      console::InvokeOutcome outcome = InvokeMethod(ctrl, name, args);
      // Rendered before done, so a redraw that done triggers already finds the new picture.
      picture.Render(ctrl);
      done(std::move(outcome));
    };
    // The task took a copy of done, so it can still be called here when the post is refused; in
    // that case it runs on the calling thread.
    if (!post(std::move(task))) done({false, "the control is gone"});
  };
  m.read_settings = [post, &picture](std::function<void(console::LinkSettings)> done) {
    post([done, &picture](CKVQCtrl& ctrl) {
      console::LinkSettings s = ReadLinkSettings(ctrl);
      picture.Render(ctrl);
      done(std::move(s));
    });
  };
  m.apply_settings = [post](const console::LinkSettings& s, std::function<void(std::string)> done) {
    if (!post([s, done](CKVQCtrl& ctrl) { done(ApplyLinkSettings(ctrl, s)); })) done("the control is gone");
  };
  m.paint = [&picture](cairo_t* cr, int width, int height) { picture.Show(cr, width, height); };
  // The control hears the mouse over its area as over its own window (the
  // camera preview's selection is drawn this way).
  m.mouse = [post](console::MouseAction action, bool left_held, int x, int y) {
    // Any action other than left down or left up is sent as a mouse move.
    const std::uint32_t msg = action == console::MouseAction::kLeftDown ? plat::kWmLButtonDown
                              : action == console::MouseAction::kLeftUp ? plat::kWmLButtonUp
                                                                        : plat::kWmMouseMove;
    const std::uintptr_t buttons = left_held ? plat::kMkLButton : 0;
    post([msg, buttons, x, y](CKVQCtrl& ctrl) {
      // The window is looked up inside the task, because the control is only at hand there.
      plat::PostMessage(ctrl.paint_window(), msg, buttons, plat::MouseLParam(x, y));
    });
  };
  // The progress window of a long transfer, seen from the UI thread while
  // the call runs: it is on screen only while this thread is free to show it.
  m.watch = [shown = false]() mutable {
    std::vector<console::LogEntry> out;
    const bool now = plat::FindWindow(std::string(kProgressTitle)) != 0;
    // Only changes are logged: polls that see open, open, closed give one "window shown" and one
    // "window closed". The flag lives in the lambda between calls, and a window that opens and
    // closes between two polls leaves no entry.
    if (now != shown) {
      shown = now;
      out.push_back({console::EntryKind::kNote, now ? "window shown" : "window closed",
                     {{"title", std::string(kProgressTitle), true}}});
    }
    return out;
  };
  return m;
}

}  // namespace kvq::testcon
