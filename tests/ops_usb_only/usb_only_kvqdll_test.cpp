// A spot check of the device library: its exports of USB-only operations
// behave as the control's methods do in mode 1 (-3 without a USB terminal;
// with one, the request goes there and not to the TCP side).
#include <gtest/gtest.h>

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
TEST(UsbOnlyExports, ComparisonsNeedTheUsbSideAndGoThere) {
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
    std::function<int()> call;
  };
  const Row rows[] = {
      {"KVQDll_69 (FPCompare)", tag::kFpCompare, [] { return KVQDll_69(0, "QUJD", "QUJD"); }},
      {"KVQDll_132 (ImageCompare)", tag::kImageCompare,
       [&] { return KVQDll_132(png.c_str(), png.c_str()); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(), kErrUnreachable);
  }
  sides.AttachUsb();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(), kOk);
    EXPECT_EQ(sides.usb()->RequestCount(r.tag), 1u);
  }
  for (const Row& r : rows) EXPECT_EQ(sides.TcpRequests(r.tag), 0u) << r.name;
  EXPECT_FALSE(sides.TcpRefusedSomething());
}

}  // namespace
}  // namespace kvq::usbonly
