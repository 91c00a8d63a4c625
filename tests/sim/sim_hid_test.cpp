// The simulator against hand-built PC reports on the simulated HID bus.
#include <atomic>
#include <gtest/gtest.h>

#include "devicelink/crc16.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/marker_channel.h"
#include "sim_test_support.h"

namespace kvq::sim::test {
namespace {

constexpr const char* kDateTime =
    R"({"Year":2026,"Month":12,"Day":14,"Hour":6,"Minute":5,"Second":7})";

class SimHidTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can rely on a started
  // simulator.
  void SetUp() override { ASSERT_TRUE(sim.Start()); }
  // Must stay declared before sim: members are initialised in this order and sim's options take
  // dir.path(). Destruction runs in reverse, so the simulator goes before its folder.
  TempDir dir;
  TerminalSimulator sim{TestOptions(dir.path(), /*tcp=*/false)};
};

TEST_F(SimHidTest, LinkCheckIsOneCheckedReportWithCameraState) {
  sim.UpdateInfo([](TerminalInfo& i) {
    i.deviceSerial = "HID-7";
    i.CameraStatus = 1;
    i.isSaveVideo = 1;
    i.isOpenCamera = 1;
  });
  PcHid pc(dir.path());
  pc.Write(EncodeCheckedFrame(tag::kLinkCheck, kDateTime));
  const std::vector<std::uint8_t> r = pc.Read();
  ASSERT_EQ(r.size(), kHidDataSize);
  EXPECT_EQ(r[0], tag::kLinkCheck);
  // The length sits right behind the one-byte tag. It is checked against the short-payload limit
  // before it is used as an offset into r, because a larger value would make the CRC and JSON
  // steps read past the report.
  const std::uint32_t length = GetLe32(r.data() + 1);
  ASSERT_LE(length, kHidMaxShortPayload);
  // The CRC covers header and payload together and follows the payload directly, low byte first: a
  // CRC of 0x1234 would arrive as 0x34, 0x12.
  const std::uint16_t crc = Crc16Modbus(r.data(), kHeaderSize + length);
  EXPECT_EQ(r[kHeaderSize + length], crc & 0xFF);
  EXPECT_EQ(r[kHeaderSize + length + 1], crc >> 8);
  JsonMessage info;
  ASSERT_TRUE(info.Parse(reinterpret_cast<const char*>(r.data() + kHeaderSize), length));
  EXPECT_EQ(info.GetString("deviceSerial"), "HID-7");
  EXPECT_EQ(info.GetInt("CameraStatus"), 1);
  EXPECT_EQ(info.GetInt("isSaveVideo"), 1);
  EXPECT_EQ(info.GetInt("isOpenCamera"), 1);
  for (const char* member : {"versionNbr", "IsBusiness", "model", "produce"}) {
    EXPECT_TRUE(info.Has(member)) << member;
  }
  EXPECT_EQ(pc.Read(200), std::vector<std::uint8_t>()) << "one report only";
}

TEST_F(SimHidTest, MultiReportRequestIsAnsweredAfterEveryReportAndRecordedExactly) {
  std::string payload = R"({"Info":")" + std::string(2500, 'a') + "\"}";
  const std::vector<std::uint8_t> frame = EncodeCheckedFrame(tag::kShowTip, payload);
  // The empty handler sends no reply of its own, so what the PC reads below are the answers to the
  // single reports.
  sim.SetHandler(tag::kShowTip, [](const Request&, Responder&) {});
  PcHid pc(dir.path());
  std::vector<std::vector<std::uint8_t>> written;
  for (std::size_t at = 0; at < frame.size(); at += kHidDataSize) {
    std::vector<std::uint8_t> piece(frame.begin() + at,
                                    frame.begin() + std::min(frame.size(), at + kHidDataSize));
    pc.Write(piece);
    // The last piece is shorter than a report. The record is expected to hold full reports, so the
    // copy kept for comparison is zero-filled to kHidDataSize and given the leading ID byte, after
    // the bare piece has been sent.
    piece.resize(kHidDataSize, 0);
    piece.insert(piece.begin(), 0);  // report ID
    written.push_back(piece);
    const ChunkAnswerSeen a = ParseChunkAnswer(pc.Read(), tag::kShowTip);
    EXPECT_TRUE(a.ok && a.succeed) << "answer after report " << written.size();
  }
  ASSERT_EQ(written.size(), 3u);
  // The last report's answer does not prove that the request is already recorded, so wait before
  // taking back() of the list.
  ASSERT_TRUE(sim.WaitForRequest(tag::kShowTip, 5000));
  const Request q = sim.Requests().back();
  EXPECT_EQ(std::string(q.text()), payload);
  EXPECT_TRUE(q.crc_ok);
  EXPECT_EQ(sim.HidReceived(0), written);
}

TEST_F(SimHidTest, FailingChunkAnswerEndsTheRequestAndTheNextOneIsParsed) {
  sim.SetChunkAnswers(tag::kShowTip, [](const ChunkContext& c) -> std::optional<ChunkAnswer> {
    // The index counts from 0, so the first report succeeds and the second one fails.
    if (c.index == 1) return ChunkAnswer::Failure("disk full");
    return ChunkAnswer::Success();
  });
  // 3000 bytes of payload make the frame reach beyond two reports, so the failure hits an
  // unfinished request. The remainder is never sent, and the count at the end must therefore stay
  // 0.
  const std::vector<std::uint8_t> frame = EncodeCheckedFrame(tag::kShowTip, std::string(3000, 'b'));
  PcHid pc(dir.path());
  pc.Write({frame.begin(), frame.begin() + kHidDataSize});
  EXPECT_TRUE(ParseChunkAnswer(pc.Read(), tag::kShowTip).succeed);
  pc.Write({frame.begin() + kHidDataSize, frame.begin() + 2 * kHidDataSize});
  const ChunkAnswerSeen failed = ParseChunkAnswer(pc.Read(), tag::kShowTip);
  EXPECT_TRUE(failed.ok);
  EXPECT_FALSE(failed.succeed);
  EXPECT_EQ(failed.error_msg, "disk full");

  // The PC gave up; its next request starts afresh.
  pc.Write(EncodeCheckedFrame(tag::kLinkCheck, kDateTime));
  EXPECT_EQ(pc.Read()[0], tag::kLinkCheck);
  EXPECT_EQ(sim.RequestCount(tag::kShowTip), 0u);
}

TEST_F(SimHidTest, BareTagReportIgnoresTheBytesBehindTheTag) {
  sim.SetHandler(tag::kFileList, [](const Request& q, Responder& a) {
    a.SendChecked(q.tag, "a.jpg;b.mp4");
  });
  PcHid pc(dir.path());
  // Taken as a header, the four bytes behind the tag would give a length of 0xEEEEEEEE. The
  // request must instead be recognised as a bare tag with an empty payload.
  std::vector<std::uint8_t> report(kHidDataSize, 0xEE);  // left over from an earlier report
  report[0] = tag::kFileList;
  pc.Write(report);
  const std::vector<std::uint8_t> r = pc.Read();
  const std::vector<std::uint8_t> expected = EncodeCheckedFrame(tag::kFileList, "a.jpg;b.mp4");
  // Only the leading bytes are compared, as the report may be longer than the frame it carries.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.begin()));
  const Request q = sim.Requests().back();
  EXPECT_EQ(q.form, RequestForm::kBare);
  EXPECT_TRUE(q.payload.empty());
}

TEST_F(SimHidTest, UnknownTagIsAnsweredUnsupported) {
  PcHid pc(dir.path());
  pc.Write({0x99, 1, 2, 3});
  const std::vector<std::uint8_t> r = pc.Read();
  // The reply carries the error tag rather than the unknown 0x99, with the reason in its JSON
  // payload.
  ASSERT_EQ(r[0], tag::kError);
  JsonMessage json;
  ASSERT_TRUE(json.Parse(reinterpret_cast<const char*>(r.data() + kHeaderSize),
                         GetLe32(r.data() + 1)));
  EXPECT_EQ(json.GetString("ErrorMsg"), "unsupported");
}

TEST_F(SimHidTest, CancelReportEndsTheWaitingOperation) {
  sim.SetHandler(tag::kReadId, [](const Request&, Responder& a) {
    // Keeps the operation open with no time limit, so that the cancel report is what ends it.
    a.WaitForCustomer(kWaitForever);
  });
  PcHid pc(dir.path());
  pc.Write(EncodeCheckedFrame(tag::kReadId, R"({"type":0})"));
  // Without this wait the cancel could arrive before the operation has begun to wait, and would
  // then test the idle case instead.
  ASSERT_TRUE(sim.WaitUntilCustomerWaiting(5000));
  pc.Write({tag::kCancel});
  EXPECT_EQ(pc.Read()[0], tag::kCancel);
  EXPECT_TRUE(sim.LogContains("cancelled by the PC"));
  pc.Write({tag::kCancel});  // idle: answered once
  EXPECT_EQ(pc.Read()[0], tag::kCancel);
  // Covers both cancels: a surplus answer to either one would still be queued and show up here.
  EXPECT_EQ(pc.Read(200), std::vector<std::uint8_t>());
}

TEST_F(SimHidTest, LongReplyPausesForFlowAcknowledgements) {
  // 120 reports: the terminal waits after reports 50 and 100.
  const std::string payload(120 * kHidDataSize - 100, 'v');
  const std::vector<std::uint8_t> frame = EncodeBulkFrame(tag::kGetFrame, payload);
  sim.SetHandler(tag::kGetFrame, [&](const Request& q, Responder& a) {
    a.SendUnchecked(q.tag, payload, SendOptions{.flow_ack = true});
  });
  PcHid pc(dir.path());
  pc.Write(EncodeCheckedFrame(tag::kGetFrame, R"({"FileName":"0a.jpg"})"));
  std::vector<std::uint8_t> got;
  int reports = 0;
  // The count of reports carries over between rounds, which therefore read 50, 50 and 20. After
  // the first two the line must stay silent until the acknowledgement is written; the last round
  // ends the reply and needs none, hence two acknowledgements in total.
  for (int stop : {50, 100, 120}) {
    for (; reports < stop; ++reports) {
      std::vector<std::uint8_t> r = pc.Read();
      ASSERT_EQ(r.size(), kHidDataSize) << "report " << reports + 1;
      got.insert(got.end(), r.begin(), r.end());
    }
    if (stop < 120) {
      EXPECT_EQ(pc.Read(300), std::vector<std::uint8_t>()) << "sent on before the ack";
      pc.Write({kFlowAck[0], kFlowAck[1], kFlowAck[2]});
    }
  }
  // Drops the filling behind the frame in the last report, so the comparison is exact.
  got.resize(frame.size());
  EXPECT_EQ(got, frame);
  EXPECT_EQ(sim.FlowAcksReceived(), 2u);
  EXPECT_FALSE(sim.LogContains("no flow acknowledgement"));
}

TEST_F(SimHidTest, SignatureChannelMessagesAreReassembledAndAnswered) {
  sim.SetSignatureHandler(sig::kTemplateUpdate, [&](const Request&, Responder& a) {
    // Stray answers and the stop answer, as a test of the PC's screening.
    a.SendSignatureMessage(sig::kCameraStatusAnswer, 0x01, "{}");
    a.SendStopAnswer();
  });
  const std::string text(2500, 'T');
  const std::vector<ReportData> reports =
      BuildSignatureReports(sig::kTemplateUpdate, sigcmd::kTemplateUpdate, text);
  ASSERT_EQ(reports.size(), 3u);
  PcHid pc(dir.path());
  for (const ReportData& r : reports) {
    pc.Write({r.begin(), r.end()});
    // Each report is answered before the next is sent. The handler's two messages come only after
    // the third answer, which is why they are read after the loop and in the order they were sent.
    const std::vector<std::uint8_t> answer = pc.Read();
    ASSERT_EQ(answer.size(), kHidDataSize);
    EXPECT_TRUE(HasSignature(answer.data(), sig::kTemplateUpdateAnswer));
    EXPECT_EQ(answer[5], sigcmd::kTemplateUpdate);
  }
  const std::vector<std::uint8_t> stray = pc.Read();
  EXPECT_TRUE(HasSignature(stray.data(), sig::kCameraStatusAnswer));
  EXPECT_TRUE(HasSignature(pc.Read().data(), sig::kStopAnswer));
  // For this form the request's tag holds the command byte, the same value found at offset 5 of
  // each answer, while the signature is kept separately.
  const Request q = sim.Requests().back();
  EXPECT_EQ(q.form, RequestForm::kSignature);
  EXPECT_EQ(q.tag, sigcmd::kTemplateUpdate);
  EXPECT_EQ(q.signature, sig::kTemplateUpdate);
  EXPECT_EQ(std::string(q.text()), text);
}

// Does without the fixture, which would start a simulator with its own options; the device count
// has to be set before construction.
TEST(SimHidDevices, SeveralTerminalsShareOneState) {
  TempDir dir;
  SimulatorOptions o = TestOptions(dir.path(), false);
  o.hid_devices = 2;
  TerminalSimulator sim(o);
  ASSERT_TRUE(sim.Start());
  // One update, made once, must be visible through both devices.
  sim.UpdateInfo([](TerminalInfo& i) { i.deviceSerial = "SHARED"; });
  for (int index : {0, 1}) {
    PcHid pc(dir.path(), index);
    EXPECT_EQ(pc.device_count(), 2u);
    pc.Write(EncodeCheckedFrame(tag::kLinkCheck, kDateTime));
    const std::vector<std::uint8_t> r = pc.Read();
    JsonMessage info;
    ASSERT_TRUE(info.Parse(reinterpret_cast<const char*>(r.data() + kHeaderSize),
                           GetLe32(r.data() + 1)));
    EXPECT_EQ(info.GetString("deviceSerial"), "SHARED");
    // Requests from both devices land in one list, and link tells which device each came through.
    EXPECT_EQ(sim.Requests().back().link, index);
  }
}

}  // namespace
}  // namespace kvq::sim::test
