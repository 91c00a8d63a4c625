// What the terminal takes only on USB: over TCP such a request is recorded,
// logged and refused (the refusal tag alone, or nothing where the PC reads no
// reply over TCP) without its handler running, and the stream stays aligned
// for the next request; over HID the same request is served.
#include <atomic>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "sim_test_support.h"
#include "test_support/wait.h"

namespace kvq::sim::test {
namespace {

std::vector<std::uint8_t> Checked(std::uint8_t tag, const char* json) {
  return EncodeCheckedFrame(tag, json);
}
std::vector<std::uint8_t> Signing(const char* json) {
  const std::vector<std::uint8_t> items = EncodeSignRequest(json, "%PDF-1.4");
  return EncodeBulkFrame(tag::kSign, Text(items));
}

struct Row {
  const char* what;
  std::uint8_t tag;
  std::vector<std::uint8_t> wire;
  TcpSide tcp;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"video recording (bare tag)", tag::kVideoRec, {tag::kVideoRec}, TcpSide::kRefused},
      {"picture comparison", tag::kImageCompare,
       Checked(tag::kImageCompare, R"({"Img1":"","Img2":"","type":0})"), TcpSide::kRefused},
      {"frame with feature", tag::kFrameWithFeature,
       Checked(tag::kFrameWithFeature, R"({"type":0,"IsAutoCut":0})"), TcpSide::kRefused},
      {"service-hall card", tag::kVbloBeforeCalling, Checked(tag::kVbloBeforeCalling, "{}"),
       TcpSide::kIgnored},
      {"form display", tag::kInfo, Checked(tag::kInfo, R"({"Info":"","type":2})"),
       TcpSide::kRefused},
      {"information display", tag::kInfo, Checked(tag::kInfo, R"({"Info":"","type":0})"),
       TcpSide::kServed},
      {"customer-edition signing", tag::kSign, Signing(R"({"PMmode":1,"SignSetting":0})"),
       TcpSide::kRefused},
      {"signing", tag::kSign, Signing(R"({"Location":"1,1,9,9"})"), TcpSide::kServed},
      {"teller info", tag::kTellerInfo, Checked(tag::kTellerInfo, "{}"), TcpSide::kServed},
  };
  return rows;
}

class SimUsbOnlyTest : public ::testing::Test {
 protected:
  SimUsbOnlyTest() {
    for (const Row& r : Rows()) {
      sim.SetHandler(r.tag, [this](const Request& q, Responder& a) {
        ++calls[q.tag];
        a.SendTag(q.tag);
      });
    }
  }
  void SetUp() override { ASSERT_TRUE(sim.Start()); }
  TempDir dir;
  TerminalSimulator sim{TestOptions(dir.path(), /*tcp=*/true)};
  std::array<std::atomic<int>, 256> calls{};
};

TEST_F(SimUsbOnlyTest, TcpSideRefusesWhatOnlyUsbTakes) {
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.what);
    sim.ClearRecords();
    const int before = calls[r.tag];
    PcTcp pc(sim.tcp_port());
    pc.Send(r.wire);
    switch (r.tcp) {
      case TcpSide::kServed:
        EXPECT_EQ(pc.ReadByte(), r.tag);
        break;
      case TcpSide::kRefused:
        EXPECT_EQ(pc.ReadByte(), tag::kRefused);
        break;
      case TcpSide::kIgnored:
        // Nothing goes out; the log shows the request was taken and dropped.
        ASSERT_TRUE(sim.WaitForLog("is taken only on USB; not answered", 5000));
        break;
    }
    EXPECT_EQ(sim.RequestCount(r.tag), 1u);
    EXPECT_EQ(calls[r.tag] - before, r.tcp == TcpSide::kServed ? 1 : 0);
    EXPECT_EQ(sim.LogContains("is taken only on USB"), r.tcp != TcpSide::kServed);
    // The next byte on the stream is the answer to the next request: an idle
    // cancel, as nothing is in progress.
    pc.Send({tag::kCancel});
    EXPECT_EQ(pc.ReadByte(), tag::kCancel);
  }
}

TEST_F(SimUsbOnlyTest, UsbSideServesThemAll) {
  PcHid pc(dir.path());
  std::array<int, 256> expected{};
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.what);
    ++expected[r.tag];
    pc.WriteFrame(r.wire);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return calls[r.tag] == expected[r.tag]; }));
  }
  EXPECT_FALSE(sim.LogContains("is taken only on USB"));
}

}  // namespace
}  // namespace kvq::sim::test
