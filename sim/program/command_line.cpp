/*
 * Turns the program's arguments into simulator options and holds the help text. Parsing runs left
 * to right over a local set of options that starts from the program's own defaults, and an option
 * that needs a value consumes the argument after it. The first bad argument ends the parse with a
 * message. The caller's options are written only after every check has passed, so a failed parse
 * leaves them as they were.
 */
#include "sim_cli/command_line.h"

#include <charconv>

#include "platform/text.h"

namespace kvq::sim {
namespace {

// The whole text must be one decimal number in min..max. from_chars takes no leading blank or plus
// sign, comparing p with end turns down a tail as in "50x", and empty or overflowing text shows up
// in ec. `out` is untouched on failure.
bool ParseInt(const std::string& text, long long min, long long max, long long* out) {
  long long v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end || v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

const char* UsageText() {
  return "usage: kvq-terminal-sim [--tcp [HOST:]PORT | --no-tcp] [--hid-dir DIR]\n"
         "                        [--hid-devices N] [--serial S] [--version V] [--model M]\n"
         "                        [--produce P] [--busy] [--customer-delay MS]\n"
         "  --tcp            listen address (default 127.0.0.1:5050; port 0 picks one)\n"
         "  --hid-dir        attach simulated HID terminals in DIR (PC side: KVQ_HID_SIM_DIR=DIR)\n"
         "  --hid-devices    how many HID terminals (default 1)\n"
         "  --serial ...     device information reported by the link check\n"
         "  --busy           report IsBusiness (every operation is refused)\n"
         "  --customer-delay how long the simulated customer takes (default 2000 ms;\n"
         "                   -1 waits until the PC cancels)\n"
         "Prints \"ready tcp=PORT hid=DIR\" once it listens; logs to stderr; stops on\n"
         "SIGINT or SIGTERM.\n";
}

bool ParseCommandLine(const std::vector<std::string>& args, ProgramOptions* out,
                      std::string* error) {
  ProgramOptions o;
  SimulatorOptions& s = o.simulator;
  s.tcp_port = 5050;
  s.record = false;  // a long-running program keeps no traffic
  s.customer_delay_ms = 2000;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i onto the value so that the loop does not read it as an option. The value is taken as
    // it stands, even when it starts with dashes.
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      *v = args[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a bad argument elsewhere still fails the whole call.
      o.help = true;
    } else if (a == "--tcp") {
      if (!value(&v)) return false;
      std::string port = v;
      const std::size_t colon = v.rfind(':');
      if (colon != std::string::npos) {
        s.tcp_host = v.substr(0, colon);
        port = v.substr(colon + 1);
        if (s.tcp_host.empty()) {
          *error = "--tcp: empty host in " + v;
          return false;
        }
      }
      if (!ParseInt(port, 0, 65535, &n)) {
        *error = "--tcp: bad port in " + v;
        return false;
      }
      // Undoes an earlier --no-tcp; of the two, the later one counts.
      s.tcp = true;
      s.tcp_port = static_cast<std::uint16_t>(n);
    } else if (a == "--no-tcp") {
      s.tcp = false;
    } else if (a == "--hid-dir") {
      if (!value(&s.hid_dir)) return false;
      if (s.hid_dir.empty()) {
        *error = "--hid-dir: empty directory";
        return false;
      }
    } else if (a == "--hid-devices") {
      if (!value(&v)) return false;
      if (!ParseInt(v, 1, 64, &n)) {
        *error = "--hid-devices: expected 1 to 64, got " + v;
        return false;
      }
      s.hid_devices = static_cast<int>(n);
    } else if (a == "--customer-delay") {
      if (!value(&v)) return false;
      // -1 is the simulator's value for waiting without end; the upper bound of 3,600,000 ms is
      // one hour.
      if (!ParseInt(v, -1, 3600 * 1000, &n)) {
        *error = "--customer-delay: bad value " + v;
        return false;
      }
      s.customer_delay_ms = static_cast<int>(n);
    } else if (a == "--serial" || a == "--version" || a == "--model" || a == "--produce") {
      if (!value(&v)) return false;
      // The terminal's texts are GBK on the wire; the command line is UTF-8.
      std::string gbk = plat::Utf8ToGbk(v);
      if (a == "--serial") s.info.deviceSerial = gbk;
      if (a == "--version") s.info.versionNbr = gbk;
      if (a == "--model") s.info.model = gbk;
      if (a == "--produce") s.info.produce = gbk;
    } else if (a == "--busy") {
      s.info.IsBusiness = true;
    } else {
      *error = "unknown argument " + a;
      return false;
    }
  }
  // Checked after the loop because --no-tcp and --hid-dir may come in either order.
  if (!s.tcp && s.hid_dir.empty()) {
    *error = "nothing to serve: --no-tcp without --hid-dir";
    return false;
  }
  *out = std::move(o);
  return true;
}

}  // namespace kvq::sim
