// The camera functions the terminal takes only on USB: over TCP such a
// request is recorded, logged and refused (the refusal tag alone, or nothing
// where the PC reads no reply over TCP) without its handler running, and the
// stream stays aligned for the next request; every other request, those of
// the operations that only need the USB device present on the PC included,
// is served over TCP; over HID every request is served.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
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

std::vector<std::uint8_t> Bulk(std::uint8_t tag, const char* json) {
  return EncodeBulkFrame(tag, json);
}

const std::vector<Row>& Rows() {
  constexpr auto kCamera = TcpSide::kRefused;
  constexpr auto kServed = TcpSide::kServed;
  static const std::vector<Row> rows = {
      // The camera and video functions.
      {"video recording (bare tag)", tag::kVideoRec, {tag::kVideoRec}, kCamera},
      {"frame with ID info", tag::kFrameWithIdInfo, {tag::kFrameWithIdInfo}, kCamera},
      {"remote video", tag::kRemoteVideo, {tag::kRemoteVideo}, kCamera},
      {"face with video", tag::kFaceWithVideo, Checked(tag::kFaceWithVideo, "{}"), kCamera},
      // Its only answers are chunk answers: nothing at all over TCP.
      {"frame-capture start", tag::kStartGetFrame, Bulk(tag::kStartGetFrame, "{}"),
       TcpSide::kIgnored},
      {"frame-capture stop", tag::kStopGetFrame, {tag::kStopGetFrame}, kCamera},
      {"ID capture start", tag::kStartIdCapture, {tag::kStartIdCapture}, kCamera},
      {"ID capture stop", tag::kStopIdCapture, {tag::kStopIdCapture}, kCamera},
      {"frame with feature", tag::kFrameWithFeature,
       Checked(tag::kFrameWithFeature, R"({"type":0,"IsAutoCut":0})"), kCamera},
      // Operations that need the USB device present on the PC but talk over
      // the selected link: a network-edition terminal serves them over TCP.
      {"picture comparison", tag::kImageCompare,
       Checked(tag::kImageCompare, R"({"Img1":"","Img2":"","type":0})"), kServed},
      {"fingerprint comparison", tag::kFpCompare, Checked(tag::kFpCompare, "{}"), kServed},
      {"fingerprint operation", tag::kFpOperation, Checked(tag::kFpOperation, "{}"), kServed},
      {"template signing", tag::kKeyWordTemplateSign, Checked(tag::kKeyWordTemplateSign, "{}"),
       kServed},
      {"customer-edition signing", tag::kSign, Signing(R"({"PMmode":1,"SignSetting":0})"),
       kServed},
      {"form display", tag::kInfo, Checked(tag::kInfo, R"({"Info":"","type":2})"), kServed},
      {"service-hall card before calling", tag::kVbloBeforeCalling,
       Checked(tag::kVbloBeforeCalling, "{}"), kServed},
      {"service-hall card after calling", tag::kVbloAfterCalling,
       Checked(tag::kVbloAfterCalling, "{}"), kServed},
      {"service-hall evaluation", tag::kVbloStartEvaluate, Checked(tag::kVbloStartEvaluate, "{}"),
       kServed},
      {"service-hall card in business", tag::kVbloBusinessProcessing,
       Checked(tag::kVbloBusinessProcessing, "{}"), kServed},
      {"service-hall card suspended", tag::kVbloSuspendService,
       Checked(tag::kVbloSuspendService, "{}"), kServed},
      // Network operations as ever.
      {"information display", tag::kInfo, Checked(tag::kInfo, R"({"Info":"","type":0})"),
       kServed},
      {"signing", tag::kSign, Signing(R"({"Location":"1,1,9,9"})"), kServed},
      {"teller info", tag::kTellerInfo, Checked(tag::kTellerInfo, "{}"), kServed},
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

TEST_F(SimUsbOnlyTest, TcpSideRefusesOnlyTheCameraFunctions) {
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
