// End to end: the device link's DeviceSession against the simulator.
#include <atomic>
#include <future>
#include <gtest/gtest.h>

#include "devicelink/device_session.h"
#include "common/result_codes.h"
#include "devicelink/split_reply.h"
#include "platform/hid.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "sim_test_support.h"
#include "test_support/wait.h"

namespace kvq::sim::test {
namespace {

// One simulator on TCP and HID; one session per transport.
class SimSessionTest : public ::testing::TestWithParam<Transport> {
 protected:
  // The simulator has to be running before the port is read, because TestOptions asks for port 0
  // and the real number exists only after Start. A fatal failure here makes gtest skip the test
  // body.
  void SetUp() override {
    ASSERT_TRUE(sim.Start());
    bus = plat::MakeSimHidBus(dir.path());
    session = std::make_unique<DeviceSession>(bus.get());
    if (GetParam() == Transport::kTcp) {
      const std::string ini = dir.path() + "/config.ini";
      // The address reaches the session through an ini file in the test's own directory, so the
      // two transports run with no shared configuration.
      plat::WriteProfileString("网络版", "ip", "127.0.0.1", ini);
      plat::WriteProfileString("网络版", "port", std::to_string(sim.tcp_port()), ini);
      session->set_config_path(ini);
      session->set_mode(kModeTcp);
    } else {
      session->set_mode(0);
    }
  }
  // The session's own endpoint, as an operation opens it after its link check.
  void OpenOperationLink() {
    // Over TCP this does nothing. A failed ASSERT leaves only this helper, so the calling test
    // carries on to its next step.
    if (GetParam() == Transport::kHid) {
      ASSERT_TRUE(session->hid().Open());
    }
  }
  bool hid() const { return GetParam() == Transport::kHid; }

  // The order of these members matters. The directory exists before the simulator that is given
  // its path, and the session, which holds a raw pointer to the bus, is destroyed before the bus.
  // The directory goes last.
  TempDir dir;
  TerminalSimulator sim{TestOptions(dir.path())};
  std::unique_ptr<plat::HidBus> bus;
  std::unique_ptr<DeviceSession> session;
};

TEST_P(SimSessionTest, LinkCheckReportsTheConfiguredTerminal) {
  sim.UpdateInfo([](TerminalInfo& i) {
    i.deviceSerial = "SER-1";
    i.versionNbr = "V2";
    i.model = "MOD";
    i.produce = "PRO";
    i.CameraStatus = 1;
  });
  LinkInfo info = session->CheckLink();
  EXPECT_EQ(info.result, kOk);
  EXPECT_EQ(info.deviceSerial, "SER-1");
  EXPECT_EQ(info.versionNbr, "V2");
  EXPECT_EQ(info.model, "MOD");
  EXPECT_EQ(info.produce, "PRO");
  EXPECT_EQ(info.CameraStatus, hid() ? 1 : 0);  // camera state travels over HID only

  // A busy terminal shows up twice: the result turns from kOk to kErrProtocol, and the returned
  // info still carries the flag. So info is filled in even when the check does not succeed.
  sim.UpdateInfo([](TerminalInfo& i) { i.IsBusiness = true; });
  info = session->CheckLink();
  EXPECT_EQ(info.result, kErrProtocol);
  EXPECT_TRUE(info.IsBusiness);
}

TEST_P(SimSessionTest, CancelEndsTheOperationWaitingForTheCustomer) {
  // After a cancel proceeded() is false and the handler sends nothing, so no late reply is left on
  // the link for the next operation to read.
  sim.SetHandler(tag::kReadId, [](const Request& q, Responder& a) {
    if (a.WaitForCustomer(kWaitForever).proceeded()) a.SendChecked(q.tag, "{}");
  });
  ASSERT_EQ(session->CheckLink().result, kOk);
  OpenOperationLink();
  FrameBuffer request = FrameBuffer::FromPayload(R"({"type":0})", true);
  ASSERT_EQ(session->SendShortFrame(tag::kReadId, request), kOk);
  // The receive blocks until the cancel, so it needs its own thread. The future's destructor waits
  // for that thread, which keeps the fixture from destroying the session under it.
  auto worker = std::async(std::launch::async, [&] {
    return session->ReceiveFrame(tag::kReadId, true, false);
  });
  // Two waits, one for each side: the first shows that the simulator's handler has reached its
  // wait, the second that the session is in its receive. Only then is the cancel sure to meet a
  // running operation.
  ASSERT_TRUE(sim.WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return session->IsReading(); }));
  // While the worker waits, another operation is refused before it sends.
  EXPECT_EQ(session->CheckLink().result, kErrProtocol);
  EXPECT_EQ(session->Cancel(), kOk);
  EXPECT_EQ(worker.get(), kCancelled);
  // The link is usable again and no answer was left over.
  EXPECT_EQ(session->Cancel(), kOk);
  // One cancel ended the waiting operation, the other was sent on the idle link.
  EXPECT_EQ(sim.RequestCount(tag::kCancel), 2u);
}

TEST_P(SimSessionTest, SplitReplyAfterPerReportAnswers) {
  // More than two 1024-byte reports, so over HID the document cannot arrive in one piece.
  const std::string document(3000, 'D');
  const std::string json = R"({"xml":"<x/>","SignName":"AAAA"})";
  sim.SetHandler(tag::kSign, [&](const Request& q, Responder& a) {
    a.SendSplitReply(q.tag, document, json);
  });
  ASSERT_EQ(session->CheckLink().result, kOk);
  OpenOperationLink();
  // With the 5-byte header the 2500 payload bytes take three reports over HID, so the send crosses
  // report boundaries too.
  FrameBuffer request = FrameBuffer::FromPayload(std::string(2500, 'P'), false);
  ASSERT_EQ(session->SendBulkFrame(tag::kSign, request), kOk);
  ASSERT_EQ(session->ReceiveSplitReply(tag::kSign, false), kOk);
  SplitReplyView view;
  ASSERT_TRUE(ParseSplitReply(session->reply(), session->reply_size(),
                              session->reply_second_length(), &view));
  EXPECT_EQ(view.document, document);
  EXPECT_EQ(view.json, json);
}

TEST_P(SimSessionTest, FailingChunkAnswerFailsTheSend) {
  sim.SetChunkAnswers(tag::kTellerInfo, [](const ChunkContext&) -> std::optional<ChunkAnswer> {
    return ChunkAnswer::Failure("no photo");
  });
  // An empty handler sends no reply, which leaves the chunk answer as the only thing the PC could
  // read.
  sim.SetHandler(tag::kTellerInfo, [](const Request&, Responder&) {});
  ASSERT_EQ(session->CheckLink().result, kOk);
  OpenOperationLink();
  FrameBuffer request = FrameBuffer::FromPayload(R"({"Name":"x"})", true);
  // Over TCP the PC reads no answers at all.
  EXPECT_EQ(session->SendFrame(tag::kTellerInfo, request), hid() ? kErrProtocol : kOk);
  // The small request fits one report, so it arrives whole although the send fails over HID. Over
  // TCP the send can return before the simulator has parsed it, hence the wait.
  ASSERT_TRUE(sim.WaitForRequest(tag::kTellerInfo, 5000));
}

INSTANTIATE_TEST_SUITE_P(Transports, SimSessionTest,
                         ::testing::Values(Transport::kTcp, Transport::kHid),
                         [](const auto& test_info) { return std::string(TransportName(test_info.param)); });

TEST(SimSessionHid, LongReplyWithFlowAcknowledgements) {
  TempDir dir;
  TerminalSimulator sim(TestOptions(dir.path(), false));
  ASSERT_TRUE(sim.Start());
  // The payload is 122873 bytes. With the 5-byte header that makes 122878, two bytes short of 120
  // full reports of 1024.
  const std::string payload(120 * 1024 - 7, 'f');
  sim.SetHandler(tag::kFaceWithVideo, [&](const Request& q, Responder& a) {
    a.SendUnchecked(q.tag, payload, SendOptions{.flow_ack = true});
  });
  auto bus = plat::MakeSimHidBus(dir.path());
  DeviceSession session(bus.get());
  ASSERT_EQ(session.CheckLink().result, kOk);
  ASSERT_TRUE(session.hid().Open());
  FrameBuffer request = FrameBuffer::FromPayload(R"({"type":1})", true);
  ASSERT_EQ(session.SendShortFrame(tag::kFaceWithVideo, request), kOk);
  // The two flags match the handler: the reply goes out unchecked and with flow acknowledgements.
  ASSERT_EQ(session.ReceiveFrame(tag::kFaceWithVideo, false, true), kOk);
  EXPECT_EQ(std::string(session.reply_payload(), session.reply_length()), payload);
  // This count belongs to the payload length chosen above; a different length can change it.
  EXPECT_EQ(sim.FlowAcksReceived(), 2u);
  EXPECT_FALSE(sim.LogContains("no flow acknowledgement"));
}

}  // namespace
}  // namespace kvq::sim::test
