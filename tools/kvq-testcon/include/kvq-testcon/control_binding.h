// Binds the console's model to one control on its host thread: the methods
// as the interface table describes them, invocation with the typed texts, the
// link settings and the control's painting. The functions taking the control
// run on its host thread; the console's callbacks hand work over to it.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "control/interface_types.h"
#include "control/kvq_ctrl.h"
#include "control_host/control_host.h"
#include "method_console/method_console.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kvq::testcon {

// How a person enters the argument: a path for file names and paths, data
// that may come from a file for pictures, documents and Base64 texts.
console::ArgKind ArgKindFor(const Param& param);

std::vector<console::MethodDesc> DescribeMethods();

// Converts the texts ("@PATH" reads a file) and invokes. The outcome's text
// is the result: a number (with the meaning of a negative result code), a
// text in quotes, or "(none)"; or why nothing was invoked.
console::InvokeOutcome InvokeMethod(CKVQCtrl& ctrl, const std::string& method,
                                    const std::vector<std::string>& raw_args);

// Mode and IP through the control's own methods; the port, which the control
// only reads, from and to config.ini.
console::LinkSettings ReadLinkSettings(CKVQCtrl& ctrl);
std::string ApplyLinkSettings(CKVQCtrl& ctrl, const console::LinkSettings& settings);

// An event as a log entry, arguments named as the event interface names them.
console::LogEntry EventEntry(int dispid, const std::vector<Variant>& args);

// Paints the control into `cr` (its clip is the invalid part).
void PaintControl(CKVQCtrl& ctrl, cairo_t* cr, int width, int height);

// The control's area as the host thread last painted it, so the UI thread
// never calls into the control while a method runs there.
class ControlPicture {
 public:
  ControlPicture() = default;
  ~ControlPicture();
  ControlPicture(const ControlPicture&) = delete;
  ControlPicture& operator=(const ControlPicture&) = delete;

  // Host thread: paints the control at the size the area had last.
  void Render(CKVQCtrl& ctrl);
  // UI thread: shows the last picture and remembers the area's size.
  void Show(cairo_t* cr, int width, int height);

 private:
  std::mutex mutex_;
  cairo_surface_t* image_ = nullptr;  // under mutex_
  int width_ = 320;
  int height_ = 240;
};

// Hands a task to the control's host thread; false when it is gone.
using PostToHost = std::function<bool(host::ControlHost::Task task)>;

// The whole model: every call of the control goes through `post`, and the
// picture is painted again after each. `picture` must outlive the model.
console::ConsoleModel BindHost(PostToHost post, ControlPicture& picture);

}  // namespace kvq::testcon
