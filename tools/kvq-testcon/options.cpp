/*
 * Turns kvq-testcon's argument list into an Options value, or into an error text, and holds the
 * help text. Parsing goes left to right: apart from the help flags, every option takes the next
 * argument as its value, and each --arg attaches to the latest --invoke.
 */
#include "options.h"

namespace kvq::testcon {

const char* UsageText() {
  return "usage: kvq-testcon [options]\n"
         "  --module-dir DIR    where config.ini and the transaction log live\n"
         "  --public-dir DIR    the directory that stands for C:\\Users\\Public\\\n"
         "  --hid-sim-dir DIR   the simulator's HID folder (USB mode against kvq-terminal-sim)\n"
         "  --event-log FILE    also write every log entry to FILE, one line each\n"
         "  --invoke METHOD     once the window shows, fill in METHOD and press Invoke;\n"
         "                      may be given more than once, run in order\n"
         "  --arg VALUE         the next argument of the last --invoke (\"@PATH\": the\n"
         "                      text of the file PATH)\n"
         "  --help              this text\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    // Checked before the name is looked at, so a last argument of --foo reports that it needs a
    // value, and a last one of foo is an unexpected argument.
    if (i + 1 >= args.size()) {
      *error = a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument " + a;
      return std::nullopt;
    }
    // Taken unseen, even when it starts with dashes: --arg --help passes the text --help.
    const std::string& value = args[++i];
    if (a == "--module-dir") {
      o.module_dir = value;
    } else if (a == "--public-dir") {
      o.public_dir = value;
    } else if (a == "--hid-sim-dir") {
      o.hid_sim_dir = value;
    } else if (a == "--event-log") {
      o.event_log = value;
    } else if (a == "--invoke") {
      o.script.push_back({value, {}});
    } else if (a == "--arg") {
      if (o.script.empty()) {
        *error = "--arg belongs to an --invoke before it";
        return std::nullopt;
      }
      o.script.back().args.push_back(value);
    } else {
      *error = "unknown option " + a;
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace kvq::testcon
