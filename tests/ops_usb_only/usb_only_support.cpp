/*
 * Builds a terminal out of two simulators, one reached over TCP and a second that can be reached
 * only through a folder standing in for the HID bus. The constructor publishes that folder in the
 * environment before it starts a simulator, and AttachUsb hands the same folder to the USB one, so
 * both ends meet there. The terminal kind is the state they share: it decides the mode that
 * WriteConfig stores next to the running TCP simulator's port.
 */
#include "usb_only_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/profile.h"

namespace kvq::usbonly {
namespace {

sim::SimulatorOptions Options() {
  sim::SimulatorOptions o;
  o.customer_delay_ms = 0;  // the simulated customer finishes at once
  return o;
}

}  // namespace

const std::string& HidBusDir() {
  // The initializer of a static local runs once per process, so the folder and the variable are
  // set on the first call and later calls return the same string.
  static const std::string dir = [] {
    const std::filesystem::path p = testsupport::ProcessTempRoot() / "hid";
    std::filesystem::create_directories(p);
    setenv("KVQ_HID_SIM_DIR", p.c_str(), 1);
    return p.string();
  }();
  return dir;
}

const char* TerminalName(Terminal t) {
  switch (t) {
    case Terminal::kTcpOnly: return "TcpOnly";
    case Terminal::kTcpAndUsb: return "TcpAndUsb";
    case Terminal::kUsbMode: return "UsbMode";
  }
  return "?";
}

TerminalSides::TerminalSides(Terminal t) : terminal_(t) {
  // Before anything looks for a terminal: without the simulated bus the PC
  // would look on the machine's real one.
  HidBusDir();
  tcp_ = std::make_unique<sim::TerminalSimulator>(Options());
  EXPECT_TRUE(tcp_->Start());
  if (t != Terminal::kTcpOnly) AttachUsb();
}

void TerminalSides::AttachUsb() {
  if (usb_) return;
  // Both kinds give mode 1, so a config.ini written before the attach still holds; kUsbMode is
  // left alone and keeps mode 0.
  if (terminal_ == Terminal::kTcpOnly) terminal_ = Terminal::kTcpAndUsb;
  sim::SimulatorOptions usb = Options();
  usb.tcp = false;
  usb.hid_dir = HidBusDir();
  usb_ = std::make_unique<sim::TerminalSimulator>(usb);
  EXPECT_TRUE(usb_->Start());
}

TerminalSides::~TerminalSides() {
  if (usb_) usb_->Stop();
  tcp_->Stop();
}

void TerminalSides::WriteConfig(const std::string& ini_path) const {
  plat::WriteProfileString("电脑与设备通信模式", "Mode", std::to_string(mode()), ini_path);
  plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini_path);
  plat::WriteProfileString("网络版", "port", std::to_string(tcp_->tcp_port()), ini_path);
}

std::size_t TerminalSides::TcpRequests(std::uint8_t tag) { return tcp_->RequestCount(tag); }

bool TerminalSides::TcpRefusedSomething() { return tcp_->LogContains(kRefusedLine); }

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state and the write then does nothing, so this one
  // test also reports a path that cannot be opened.
  return static_cast<bool>(out);
}

}  // namespace kvq::usbonly
