// kvq-testcon: hosts one control in a window, the way a teller application
// does, for trying its methods by hand. The main thread is both the GTK thread
// and the control's host thread: the console pumps the control's messages
// every few milliseconds, so completions turn into events there.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "control/kvq_ctrl.h"
#include "control_binding.h"
#include "method_console/method_console.h"
#include "options.h"
#include "platform/console.h"
#include "platform/text.h"
#include "platform/ui.h"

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
  // This thread runs the GTK loop, so the platform's windows and dialogs live
  // here too (GTK allows one thread); headless (KVQ_UI=headless) it is a no-op.
  plat::AdoptUiThread();

  std::unique_ptr<CKVQCtrl> ctrl;
  try {
    ctrl = std::make_unique<CKVQCtrl>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvq-testcon: the control could not be created: %s\n", e.what());
    return 1;
  }

  int status = 0;
  {
    console::ConsoleOptions console_options;
    console_options.log_path = options->event_log;
    console_options.script = options->script;
    console::MethodConsole console(testcon::BindControl(*ctrl), std::move(console_options));
    ctrl->SetEventSink([&console](int dispid, const std::vector<Variant>& values) {
      console.Append(testcon::EventEntry(dispid, values));
    });
    plat::SetMessageBoxObserver([&console](const std::string& gbk_text) {
      console.Append({console::EntryKind::kMessageBox, "MessageBox",
                      {{"text", plat::GbkToUtf8(gbk_text), true}}});
    });
    status = console.Run();
    plat::SetMessageBoxObserver(nullptr);
    ctrl->SetEventSink(nullptr);
  }
  ctrl.reset();
  return status;
}
