// kvq-testcon: hosts one control in a window, the way a teller application
// with a worker thread does, for trying its methods by hand. The main thread
// runs the GTK loop and is the UI thread; the control lives on a host thread
// of its own, which runs every call, so the window (and the progress window
// of a long transfer) stays alive while a call runs.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control/kvq_ctrl.h"
#include "control_host/control_host.h"
#include "kvq-testcon/control_binding.h"
#include "method_console/method_console.h"
#include "options.h"
#include "platform/console.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace {
constexpr int kStopSliceMs = 50;
}  // namespace

int main(int argc, char** argv) {
  using namespace kvq;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<testcon::Options> options = testcon::ParseOptions(args, &error);
  if (!options) {
    std::fprintf(stderr, "kvq-testcon: %s\n%s", error.c_str(), testcon::UsageText());
    return 2;
  }
  if (options->help) {
    std::fputs(testcon::UsageText(), stdout);
    return 0;
  }
  // The control reads these when it is created.
  if (options->module_dir) plat::SetEnv("KVQ_MODULE_DIR", *options->module_dir);
  if (options->public_dir) plat::SetEnv("KVQ_PUBLIC_DIR", *options->public_dir);
  if (options->hid_sim_dir) plat::SetEnv("KVQ_HID_SIM_DIR", *options->hid_sim_dir);

  // GTK sees no options of ours.
  int gtk_argc = 1;
  char** gtk_argv = argv;
  if (!console::MethodConsole::InitToolkit(&gtk_argc, &gtk_argv)) return 1;
  // This thread runs the GTK loop, so the platform's windows and dialogs are
  // shown here (GTK allows one thread); headless (KVQ_UI=headless) a no-op.
  plat::AdoptUiThread();

  testcon::ControlPicture picture;
  std::unique_ptr<host::ControlHost> control_host;  // set before the console runs
  console::ConsoleOptions console_options;
  console_options.log_path = options->event_log;
  console_options.script = options->script;
  console::MethodConsole console(
      testcon::BindHost([&control_host](host::ControlHost::Task task) { return control_host->Post(std::move(task)); },
                        picture),
      std::move(console_options));

  plat::SetMessageBoxObserver([&console](const std::string& gbk_text) {
    console.Append({console::EntryKind::kMessageBox, "MessageBox",
                    {{"text", plat::GbkToUtf8(gbk_text), true}}});
  });
  control_host = std::make_unique<host::ControlHost>(
      // On the host thread; an event may change what the control shows, so
      // it is painted again once the host is free.
      [&console, &picture, &control_host](int dispid, const std::vector<Variant>& values) {
        console.Append(testcon::EventEntry(dispid, values));
        control_host->Post([&console, &picture](CKVQCtrl& ctrl) {
          picture.Render(ctrl);
          console.RedrawControl();
        });
      },
      false, nullptr);
  int status = 1;
  if (control_host->ready()) status = console.Run();

  // The control's windows need this thread while the host destroys it (a
  // call still running finishes first), so the loop goes on until then.
  control_host->RequestStop();
  while (!control_host->finished()) plat::PumpMessages(kStopSliceMs);
  control_host.reset();
  plat::SetMessageBoxObserver(nullptr);
  return status;
}
