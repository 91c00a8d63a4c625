// A spot check of the device library: its exports of operations that need
// the terminal's USB side behave as the control's methods do in mode 1: -3
// without a USB terminal; with one, a camera function's request goes to the
// USB side and the comparisons' requests over TCP, each to that side alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "kvqdll/kvqdll.h"
#include "sim/signed_pdf.h"
#include "test_support/temp_dir.h"
#include "usb_only_support.h"

namespace kvq::usbonly {
namespace {

// The library reads its configuration once per process, so one test walks
// from a terminal without its USB side to one with it.
TEST(UsbOnlyExports, NeedTheUsbSideThenTakeTheirLink) {
  testsupport::TempDir dir;
  TerminalSides sides(Terminal::kTcpOnly);
  const std::string module = dir.File("module") + "/";
  std::filesystem::create_directories(module);
  sides.WriteConfig(module + "config.ini");
  setenv("KVQ_MODULE_DIR", module.c_str(), 1);
  const std::string png = dir.File("photo.png");
  ASSERT_TRUE(WriteFile(png, sim::signing::SnapshotPng(64, 48)));

  struct Row {
    const char* name;
    std::uint8_t tag;
    bool camera;  // the whole exchange on the HID link; else over the mode's link
    std::function<int()> call;
  };
  const Row rows[] = {
      {"KVQDll_69 (FPCompare)", tag::kFpCompare, false,
       [] { return KVQDll_69(0, "QUJD", "QUJD"); }},
      {"KVQDll_132 (ImageCompare)", tag::kImageCompare, false,
       [&] { return KVQDll_132(png.c_str(), png.c_str()); }},
      {"KVQDll_113 (StartIDCapture)", tag::kStartIdCapture, true, [] { return KVQDll_113(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(), kErrUnreachable);
    EXPECT_EQ(sides.TcpRequests(r.tag), 0u);
  }
  sides.AttachUsb();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    sim::TerminalSimulator& there = r.camera ? *sides.usb() : sides.tcp();
    sim::TerminalSimulator& elsewhere = r.camera ? sides.tcp() : *sides.usb();
    const std::size_t before = there.RequestCount(r.tag);
    const std::size_t astray = elsewhere.RequestCount(r.tag);
    EXPECT_EQ(r.call(), kOk);
    EXPECT_EQ(there.RequestCount(r.tag) - before, 1u);
    EXPECT_EQ(elsewhere.RequestCount(r.tag), astray);
  }
  EXPECT_FALSE(sides.TcpRefusedSomething());
}

}  // namespace
}  // namespace kvq::usbonly
