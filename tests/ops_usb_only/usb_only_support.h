// The two sides of a network-edition terminal as two simulators: its TCP side
// (always there, the address in config.ini) and its USB side, attached to
// the process's simulated HID bus only when a test asks for it. A camera
// function's request must reach the USB side whatever the mode, and never the
// TCP side.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "sim/terminal_simulator.h"
#include "test_support/temp_dir.h"

namespace kvq::usbonly {

// The process's HID bus folder (KVQ_HID_SIM_DIR), set before the first test
// looks for a terminal: the PC finds the USB side there, or nothing.
const std::string& HidBusDir();

// What the terminal offers the PC.
enum class Terminal {
  kTcpOnly,    // mode 1, no USB terminal attached
  kTcpAndUsb,  // mode 1, the USB side attached too
  kUsbMode,    // mode 0 (USB), the USB side attached; the TCP side still listens
};
const char* TerminalName(Terminal t);

class TerminalSides {
 public:
  explicit TerminalSides(Terminal t);
  ~TerminalSides();
  // A terminal without its USB side gets it (kTcpOnly becomes kTcpAndUsb).
  void AttachUsb();

  Terminal terminal() const { return terminal_; }
  int mode() const { return terminal_ == Terminal::kUsbMode ? 0 : 1; }
  sim::TerminalSimulator& tcp() { return *tcp_; }
  sim::TerminalSimulator* usb() { return usb_.get(); }
  // A config.ini with the mode and the TCP side's address.
  void WriteConfig(const std::string& ini_path) const;

  // Requests with `tag` the TCP side received, and whether it refused any
  // request as a camera function, which it takes only on USB.
  std::size_t TcpRequests(std::uint8_t tag);
  bool TcpRefusedSomething();

 private:
  Terminal terminal_;
  std::unique_ptr<sim::TerminalSimulator> tcp_;
  std::unique_ptr<sim::TerminalSimulator> usb_;
};

// Writes `bytes` to the file at `path` (replacing it); false when it cannot.
bool WriteFile(const std::string& path, const std::string& bytes);

// The line the simulator logs when its TCP side refuses a USB-only request.
inline constexpr char kRefusedLine[] = "is taken only on USB";

}  // namespace kvq::usbonly
