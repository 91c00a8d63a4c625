/*
 * Finds out whether the bound terminal can be used and prints what it learns in plain lines.
 * RunDevices lists what the HID bus enumerates, with an access check for each entry, and settles
 * on one reason if the bound terminal is missing or cannot be opened. Only without such a reason
 * does it go on to the optional link check, which runs on a thread of its own so that it can be
 * given a time limit.
 */
#include "devices.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "devicelink/device_session.h"
#include "devicelink/hid_endpoint.h"
#include "json_lines.h"
#include "platform/fs.h"
#include "platform/hid.h"

namespace kvqctl {
namespace {

constexpr const char* kRuleHint =
    "the udev rule 70-kvq-terminal.rules gives the user at the seat access; install it (it comes "
    "with the package), then unplug and replug the terminal or log in again";

// Pads to four digits: 0x1a gives 001a. The longest result takes 5 of the 8 bytes, its ending zero
// included.
std::string Hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

// Empty for a terminal that can be opened; otherwise the reason, with the detail from the access
// check in brackets if there is one. The same text serves the list line and the closing message.
std::string WhyNot(const kvq::plat::HidAccessCheck& check) {
  using kvq::plat::HidOpenProblem;
  std::string why;
  switch (check.problem) {
    case HidOpenProblem::kNone:
      return "";
    case HidOpenProblem::kPermission:
      why = "no permission: this user may not open it for reading and writing";
      break;
    case HidOpenProblem::kBusy:
      why = "busy: another program holds it";
      break;
    case HidOpenProblem::kGone:
      why = "gone: it went away since it was listed";
      break;
    case HidOpenProblem::kOther:
      why = "cannot be opened";
      break;
  }
  if (!check.detail.empty()) why += " (" + check.detail + ")";
  return why;
}

std::string CodeText(int code) {
  switch (code) {
    case kvq::kErrUnreachable:
      return "not reachable";
    case kvq::kErrSend:
      return "the request could not be written";
    case kvq::kErrReceive:
      return "no answer could be read";
    case kvq::kErrProtocol:
      return "busy or an unexpected answer";
    case kvq::kErrStop:
      return "the terminal stopped";
    default:
      return "failed";
  }
}

// The link check on the bound terminal, ended after `timeout_ms` if the
// terminal does not answer.
kvq::LinkInfo CheckLink(std::int64_t timeout_ms) {
  // Shared with the lambda, so the session lives as long as either side uses it and Abort can
  // reach it from this thread.
  auto session = std::make_shared<kvq::DeviceSession>();
  std::future<kvq::LinkInfo> check =
      std::async(std::launch::async, [session] { return session->CheckLink(); });
  if (check.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) {
    session->Abort();  // ends the read that waits for the answer
  }
  // Waits for the check to return even after Abort, so the result comes from the check itself and
  // its thread has finished with the session.
  return check.get();
}

}  // namespace

int RunDevices(const Options& options, std::FILE* out) {
  kvq::plat::HidBus& bus = kvq::plat::DefaultHidBus();
  const int bound = options.bind;
  // Set before the link check, since CheckLink names no terminal to its session.
  kvq::SetBoundTerminalIndex(bound);

  // An empty variable counts as unset. The flag only chooses the wording of the messages; the bus
  // itself comes from DefaultHidBus.
  const bool simulated = !kvq::plat::GetEnv("KVQ_HID_SIM_DIR").value_or("").empty();
  std::string bus_line = bus.Describe();
  bus_line += simulated ? ", named by KVQ_HID_SIM_DIR" : ", KVQ_HID_SIM_DIR not set";
  std::fprintf(out, "bus: %s\n", SanitizeUtf8(bus_line).c_str());

  const std::vector<kvq::plat::HidDeviceInfo> found =
      bus.Enumerate(kvq::kTerminalVendorId, kvq::kTerminalProductId);
  std::string bound_problem;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const kvq::plat::HidAccessCheck check = bus.CheckAccess(found[i].path);
    // The bound index is a position in the enumeration; a negative one matches no row here and is
    // caught by the range test below.
    const bool is_bound = static_cast<int>(i) == bound;
    std::string line = "terminal " + std::to_string(i) + ": " + found[i].path + ": ";
    line += check.problem == kvq::plat::HidOpenProblem::kNone ? "usable, read/write" : "not usable: " + WhyNot(check);
    if (is_bound) line += " [bound]";
    std::fprintf(out, "%s\n", SanitizeUtf8(line).c_str());
    // Kept for later, so that the remaining terminals are still listed before the command fails.
    if (is_bound && check.problem != kvq::plat::HidOpenProblem::kNone) {
      bound_problem = "terminal " + std::to_string(i) + " is attached, but " + WhyNot(check);
      if (check.problem == kvq::plat::HidOpenProblem::kPermission) {
        bound_problem += simulated ? std::string("; the socket file's mode keeps this user out")
                                   : std::string("; ") + kRuleHint;
      }
    }
  }

  const std::string ids = "vendor " + Hex4(kvq::kTerminalVendorId) + " product " + Hex4(kvq::kTerminalProductId);
  // Takes one reason at most, the most basic first: nothing attached, index out of range, then no
  // access. With 2 terminals attached, index 2 is out of range, as only 0 and 1 exist.
  std::string no_terminal;
  if (found.empty()) {
    no_terminal = "no HID device with " + ids + " is attached";
    if (!simulated) {
      no_terminal += "; is it plugged in and switched on? (lsusb -d " + Hex4(kvq::kTerminalVendorId) +
                     ":" + Hex4(kvq::kTerminalProductId) + " shows whether the system sees it)";
    } else {
      no_terminal += " to the simulated bus; is the simulator running with this directory?";
    }
  } else if (bound < 0 || static_cast<std::size_t>(bound) >= found.size()) {
    no_terminal = "the bound index " + std::to_string(bound) + " is beyond the " +
                  std::to_string(found.size()) + " attached terminal" + (found.size() == 1 ? "" : "s") +
                  " (counted from 0)";
  } else if (!bound_problem.empty()) {
    no_terminal = bound_problem;
  }
  if (!no_terminal.empty()) {
    std::fprintf(out, "no terminal: %s\n", SanitizeUtf8(no_terminal).c_str());
    std::fflush(out);
    return kExitFailure;
  }

  if (options.link) {
    const kvq::LinkInfo info =
        CheckLink(static_cast<std::int64_t>(options.timeout_seconds * 1000.0));
    // A busy terminal has answered, so its details are printed even if the result is an error; the
    // failure follows below.
    if (info.result == kvq::kOk || info.IsBusiness) {
      std::fprintf(out, "link check on terminal %d: %s\n", bound,
                   info.result == kvq::kOk ? "ok" : "answered, but the terminal is busy");
      std::fprintf(out, "  serial: %s\n", SanitizeUtf8(info.deviceSerial).c_str());
      std::fprintf(out, "  version: %s\n", SanitizeUtf8(info.versionNbr).c_str());
      std::fprintf(out, "  model: %s\n", SanitizeUtf8(info.model).c_str());
      std::fprintf(out, "  maker: %s\n", SanitizeUtf8(info.produce).c_str());
      std::fprintf(out, "  busy: %s, camera status %d, saving video %d, camera open %d\n",
                   info.IsBusiness ? "yes" : "no", info.CameraStatus, info.isSaveVideo,
                   info.isOpenCamera);
    }
    // The result code alone decides: kOk passes even with IsBusiness set, while with another code
    // IsBusiness only changes the reason given.
    if (info.result != kvq::kOk) {
      std::string why = info.IsBusiness
                            ? "terminal " + std::to_string(bound) + " is busy with another operation"
                            : "terminal " + std::to_string(bound) + " does not pass the link check (" +
                                  std::to_string(info.result) + ": " + CodeText(info.result) + ")";
      std::fprintf(out, "no terminal: %s\n", why.c_str());
      std::fflush(out);
      return kExitFailure;
    }
  }
  std::fprintf(out, "usable terminal: %d\n", bound);
  return std::fflush(out) == 0 ? kExitOk : kExitFailure;
}

}  // namespace kvqctl
