// Volume and brightness, device information, cancel, and the link mode and
// terminal address in config.ini.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "ops/info_boards.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "info_test_support.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "test_support/wait.h"

namespace kvq::infotest {
namespace {

// As with the boards, the parameter is the transport and the fixture itself holds no state.
class Settings : public testing::TestWithParam<sim::Transport> {};

// The value travels as a 32-bit integer, low byte first: 1000 is 0x3E8 and goes out as E8 03 00
// 00, and -2 in two's complement is FE FF FF FF. The volume is not limited on the PC side; the
// simulator's log shows that the terminal brings 1000 down to 100 and -2 up to 0.
TEST_P(Settings, VolumeAndBrightnessSendFourLittleEndianBytes) {
  InfoLink link(GetParam());
  const struct {
    const char* name;
    std::function<int(DeviceSession&)> call;
    std::uint8_t tag;
    std::vector<std::uint8_t> payload;
    const char* sim_log;
  } cases[] = {
      {"volume 1000 goes out unchanged", [](DeviceSession& s) { return ops::SetVolume(s, 1000); },
       tag::kVolume, {0xE8, 0x03, 0x00, 0x00}, "volume set to 100 (asked 1000)"},
      {"negative volume", [](DeviceSession& s) { return ops::SetVolume(s, -2); }, tag::kVolume,
       {0xFE, 0xFF, 0xFF, 0xFF}, "volume set to 0 (asked -2)"},
      {"brightness 55", [](DeviceSession& s) { return ops::SetBrightness(s, 55); },
       tag::kBrightness, {0x37, 0x00, 0x00, 0x00}, "brightness set to 55"},
      {"brightness 100", [](DeviceSession& s) { return ops::SetBrightness(s, 100); },
       tag::kBrightness, {0x64, 0x00, 0x00, 0x00}, "brightness set to 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.sim().ClearRecords();
    EXPECT_EQ(c.call(link.session()), kOk);
    // No wait is needed before this, unlike for the boards over TCP: volume and brightness calls
    // read the terminal's answer, so the request has arrived by the time they return.
    std::vector<sim::Request> sent = link.RequestsWithTag(c.tag);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form, sim::RequestForm::kChecked);
    EXPECT_TRUE(sent[0].crc_ok);
    EXPECT_EQ(sent[0].payload, c.payload);
    EXPECT_TRUE(link.sim().WaitForLog(c.sim_log, 5000));
  }
}

// Brightness, unlike volume, is checked on the PC. 100 is accepted in the table above, and 101 and
// -1 are the first values outside the range; not even a link check goes out for them.
TEST_P(Settings, BrightnessOutOfRangeNeverReachesTheTerminal) {
  InfoLink link(GetParam());
  EXPECT_EQ(ops::SetBrightness(link.session(), 101), kErrInvalidArg);
  EXPECT_EQ(ops::SetBrightness(link.session(), -1), kErrInvalidArg);
  EXPECT_EQ(link.sim().RequestCount(tag::kLinkCheck), 0u);
}

// Both a reply with the wrong tag and an explicit refusal give kErrProtocol here. The keyboard and
// the information display report a refusal as kErrRefused instead.
TEST_P(Settings, AnAnswerWithAnotherTagIsAProtocolError) {
  InfoLink link(GetParam());
  link.sim().SetHandler(tag::kVolume, [](const sim::Request&, sim::Responder& a) {
    a.SendTag(tag::kBrightness);
  });
  EXPECT_EQ(ops::SetVolume(link.session(), 5), kErrProtocol);
  link.sim().SetHandler(tag::kBrightness, [](const sim::Request&, sim::Responder& a) {
    a.SendRefusal();
  });
  EXPECT_EQ(ops::SetBrightness(link.session(), 5), kErrProtocol);
}

TEST_P(Settings, DeviceInformationComesFromTheLinkCheck) {
  InfoLink link(GetParam());
  link.sim().UpdateInfo([](sim::TerminalInfo& i) {
    i.deviceSerial = "SN-4711";
    i.versionNbr = "2.3.4";
    i.model = "KVQ-T20";
    i.produce = std::string(120, 'P');  // handed out in 100 bytes
  });
  EXPECT_EQ(ops::GetSN(link.session()), "SN-4711");
  EXPECT_EQ(ops::GetVer(link.session()), "2.3.4");
  EXPECT_EQ(ops::GetModel(link.session()), "KVQ-T20");
  // Of the 120 characters set above, 99 come back, which leaves one of the 100 bytes for the
  // terminating zero.
  EXPECT_EQ(ops::GetProduce(link.session()), std::string(99, 'P'));
  // Only link checks went out.
  EXPECT_EQ(link.sim().RequestCount(tag::kLinkCheck), 4u);
  // Together with the count above this shows that each getter makes one link check of its own and
  // sends nothing else; no answer is reused between them.
  EXPECT_EQ(link.sim().Requests().size(), 4u);

  link.sim().UpdateInfo([](sim::TerminalInfo& i) { i.IsBusiness = true; });
  // The getters have no result code, so a failed link check shows only as an empty string.
  EXPECT_EQ(ops::GetSN(link.session()), "");
  EXPECT_EQ(ops::GetVer(link.session()), "");
}

// With no operation running, the cancel itself reads the reply. The simulator's own reply gives
// kOk, and a reply with any other tag, as scripted below, is a protocol error.
TEST_P(Settings, CancelWhileIdleNeedsTheTerminalsAcknowledgement) {
  InfoLink link(GetParam());
  EXPECT_EQ(ops::CancelOperate(link.session()), kOk);
  EXPECT_EQ(link.sim().RequestCount(tag::kCancel), 1u);

  link.sim().SetHandler(tag::kCancel, [](const sim::Request&, sim::Responder& a) {
    a.SendTag(tag::kShowTip);
  });
  EXPECT_EQ(ops::CancelOperate(link.session()), kErrProtocol);
}

// A worker waits for the customer; the cancel is written on the link it
// reads, and the terminal ends the waiting operation with tag 27.
TEST_P(Settings, CancelEndsTheOperationAWorkerWaitsFor) {
  InfoLink link(GetParam());
  // InfoLink sets the customer delay to wait forever, so this handler stays in WaitForCustomer
  // until the cancel arrives. It answers only when the customer proceeded, so a cancelled wait
  // sends nothing from here.
  link.sim().SetHandler(tag::kInfo, [](const sim::Request& q, sim::Responder& a) {
    if (a.WaitForCustomer().proceeded()) a.SendChecked(q.tag, "{}");
  });
  std::shared_ptr<DeviceSession> session = link.session_ptr();
  // The worker holds its own shared_ptr copy of the session, so the session lives at least as long
  // as the lambda.
  std::future<int> waiting = std::async(std::launch::async, [session] {
    if (int rc = session->CheckLink().result; rc != kOk) return rc;
    if (session->mode() != kvq::kModeTcp) {
      session->hid().Close();
      // The cast keeps every return of the lambda an int, which its deduced return type requires.
      if (!session->hid().Open()) return static_cast<int>(kErrUnreachable);
    }
    FrameBuffer frame = FrameBuffer::FromPayload(R"({"VoiceStr":"","info":""})", true);
    if (int rc = session->SendFrame(tag::kInfo, frame); rc != kOk) return rc;
    return session->ReceiveFrame(tag::kInfo, true, false);
  });
  ASSERT_TRUE(link.sim().WaitUntilCustomerWaiting(5000));
  // The cancel must meet a worker that is already reading. Waiting only for the terminal would
  // leave a moment in which the worker has sent its request but not begun to read, and the cancel
  // could then be treated as the idle case.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return session->IsReading(); }));

  EXPECT_EQ(ops::CancelOperate(link.session()), kOk);
  // The two sides get different results: the caller of the cancel gets kOk and the waiting
  // operation kCancelled. get() also blocks until the worker is done, before the link is torn
  // down.
  EXPECT_EQ(waiting.get(), kCancelled);
}

INSTANTIATE_TEST_SUITE_P(Transports, Settings,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         [](const testing::TestParamInfo<sim::Transport>& p) {
                           return std::string(sim::TransportName(p.param));
                         });

// These values live in the session and the file, so a plain DeviceSession without simulator or bus
// is enough.
TEST(ModeAndAddress, AreKeptInConfigIni) {
  TempFolder dir;
  const std::string ini = dir.File("config.ini");
  DeviceSession session;
  session.set_config_path(ini);

  EXPECT_EQ(ops::GetIP(session), "192.168.0.106");  // no config.ini yet
  EXPECT_EQ(ops::SetMode(session, 1), kOk);
  EXPECT_EQ(ops::GetMode(session), 1);
  // The file is read directly, past the session. The default of -1 is no valid mode, so a missing
  // entry cannot pass for a stored 0 or 1.
  EXPECT_EQ(plat::GetProfileInt("电脑与设备通信模式", "Mode", -1, ini), 1);
  EXPECT_EQ(ops::SetMode(session, 0), kOk);
  EXPECT_EQ(ops::GetMode(session), 0);
  EXPECT_EQ(plat::GetProfileInt("电脑与设备通信模式", "Mode", -1, ini), 0);
  // A mode the link does not know is refused and stored nowhere: kept, it
  // would make every later operation unreachable, also after a restart.
  for (int bad : {-1, 2}) {
    EXPECT_EQ(ops::SetMode(session, bad), kErrInvalidArg) << bad;
    EXPECT_EQ(ops::GetMode(session), 0);
    EXPECT_EQ(plat::GetProfileInt("电脑与设备通信模式", "Mode", -1, ini), 0);
  }

  EXPECT_EQ(ops::SetIP(session, "10.1.2.3"), kOk);
  EXPECT_EQ(ops::GetIP(session), "10.1.2.3");
  // The mode survived the address.
  EXPECT_EQ(plat::GetProfileInt("电脑与设备通信模式", "Mode", -1, ini), 0);
}

TEST(ModeAndAddress, AnAddressCannotWriteFurtherLines) {
  TempFolder dir;
  const std::string ini = dir.File("config.ini");
  DeviceSession session;
  session.set_config_path(ini);
  ASSERT_EQ(ops::SetIP(session, "10.0.0.1"), kOk);

  // Written as it stands, this value would end its line and add a section with a Mode entry of its
  // own.
  EXPECT_EQ(ops::SetIP(session, "1.2.3.4\r\n[电脑与设备通信模式]\r\nMode=1"), kErrInvalidArg);
  // The explicit length of 9 keeps the zero byte and the x behind it. Built from the literal
  // alone, the string would end after the 7 characters of a valid address.
  EXPECT_EQ(ops::SetIP(session, std::string("1.2.3.4\0x", 9)), kErrInvalidArg);
  EXPECT_EQ(ops::GetIP(session), "10.0.0.1");
  EXPECT_EQ(plat::GetProfileInt("电脑与设备通信模式", "Mode", -1, ini), -1);
}

TEST(ModeAndAddress, AnUnwritableConfigIsReported) {
  TempFolder dir;
  DeviceSession session;
  // The parent folder does not exist, so the file cannot be created.
  session.set_config_path(dir.File("no-such-folder/config.ini"));
  EXPECT_EQ(ops::SetIP(session, "10.0.0.1"), kErrLocalFile);
  EXPECT_EQ(ops::SetMode(session, 1), kErrLocalFile);
  EXPECT_EQ(ops::GetMode(session), 1);  // the running session uses it anyway
}

TEST(ModeAndAddress, AChangedAddressIsUsedAtTheNextConnection) {
  InfoLink link(sim::Transport::kTcp);
  // This first call makes the TCP connection that the next calls keep using.
  ASSERT_EQ(ops::GetSN(link.session()), "KVQSIM0001");
  // The connection stays where it is...
  ASSERT_EQ(ops::SetIP(link.session(), "127.0.0.2"), kOk);
  EXPECT_EQ(ops::GetSN(link.session()), "KVQSIM0001");
  EXPECT_EQ(ops::GetIP(link.session()), "127.0.0.2");
  // ...until it is made again (nobody listens on 127.0.0.2 at this port).
  link.session().tcp().Close();
  // The reconnect goes to the new address and fails, which the getter reports as an empty string.
  EXPECT_EQ(ops::GetSN(link.session()), "");
}

}  // namespace
}  // namespace kvq::infotest
