// The simulator against hand-built PC frames over TCP.
#include <atomic>
#include <gtest/gtest.h>

#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/split_reply.h"
#include "sim_test_support.h"

namespace kvq::sim::test {
namespace {

// Payload of the link checks below. The year is read back from the request log, so the two must
// agree.
constexpr const char* kDateTime =
    R"({"Year":2026,"Month":12,"Day":14,"Hour":6,"Minute":5,"Second":7})";

class SimTcpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.Start()); }
  // No HID directory is passed, so these tests speak to the simulator over TCP alone.
  TerminalSimulator sim{TestOptions()};
};

TEST_F(SimTcpTest, LinkCheckAnswersDeviceInfoWithoutCrcAndRecordsEveryByte) {
  sim.UpdateInfo([](TerminalInfo& i) {
    i.deviceSerial = "SN-0042";
    i.versionNbr = "3.2.1";
    i.model = "T9";
    i.produce = "Maker";
  });
  PcTcp pc(sim.tcp_port());
  const std::vector<std::uint8_t> request = EncodeCheckedFrame(tag::kLinkCheck, kDateTime);
  pc.Send(request);
  const std::vector<std::uint8_t> reply = pc.ReadUncheckedFrame();
  // ReadUncheckedFrame returns an empty vector when the connection closes early, so the size is
  // settled before the tag is indexed.
  ASSERT_GE(reply.size(), kHeaderSize);
  EXPECT_EQ(reply[0], tag::kLinkCheck);
  JsonMessage info;
  ASSERT_TRUE(info.Parse(reinterpret_cast<const char*>(reply.data() + kHeaderSize),
                         reply.size() - kHeaderSize));
  EXPECT_EQ(info.GetString("deviceSerial"), "SN-0042");
  EXPECT_EQ(info.GetString("versionNbr"), "3.2.1");
  EXPECT_EQ(info.GetString("model"), "T9");
  EXPECT_EQ(info.GetString("produce"), "Maker");
  // Presence is checked on its own, so a missing field cannot pass for a false one.
  EXPECT_TRUE(info.Has("IsBusiness"));
  EXPECT_FALSE(info.GetBool("IsBusiness"));

  // No CRC follows the payload: the next byte on the stream is the answer to
  // the next request (an idle cancel).
  const std::vector<std::uint8_t> cancel = {tag::kCancel};
  pc.Send(cancel);
  EXPECT_EQ(pc.ReadByte(), tag::kCancel);

  std::vector<std::uint8_t> sent = request;
  sent.insert(sent.end(), cancel.begin(), cancel.end());
  // Both directions are compared as whole byte streams, which would show up an extra or missing
  // byte anywhere. This relies on TestOptions turning recording on.
  EXPECT_EQ(sim.TcpReceived(), sent);
  std::vector<std::uint8_t> answered = reply;
  answered.push_back(tag::kCancel);
  EXPECT_EQ(sim.TcpSent(), answered);

  const std::vector<Request> log = sim.Requests();
  // ASSERT, because the lines below index both entries.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].form, RequestForm::kChecked);
  EXPECT_TRUE(log[0].crc_ok);
  EXPECT_EQ(log[0].JsonInt("Year"), 2026);
  EXPECT_EQ(log[1].tag, tag::kCancel);
  EXPECT_EQ(log[1].form, RequestForm::kBare);
}

TEST_F(SimTcpTest, ParsesEachTagInTheFormThePcUses) {
  struct Case {
    std::uint8_t tag;
    std::vector<std::uint8_t> wire;
    RequestForm form;
    std::string payload;
  };
  // The explicit length keeps the embedded zeros; without it the string would end after its first
  // byte. Ten counts the nine bytes written out plus the literal's own terminating zero.
  const std::string binary("\x01\x00\x00\x00\x00{}\x02\xff", 10);
  // The forms are checked, bulk and bare, plus a checked frame with an empty payload. The last
  // entry's tag is the one the test waits for below, so a case added at the end must change that
  // wait as well.
  const Case cases[] = {
      {tag::kShowTip, EncodeCheckedFrame(tag::kShowTip, R"({"Info":"hi"})"), RequestForm::kChecked,
       R"({"Info":"hi"})"},
      {tag::kSign, EncodeBulkFrame(tag::kSign, binary), RequestForm::kBulk, binary},
      {tag::kFileList, {tag::kFileList}, RequestForm::kBare, ""},
      {tag::kTellerInfo, EncodeCheckedFrame(tag::kTellerInfo, ""), RequestForm::kChecked, ""},
  };
  std::atomic<int> handled{0};
  for (const Case& c : cases) sim.SetHandler(c.tag, [&](const Request&, Responder&) { ++handled; });
  PcTcp pc(sim.tcp_port());
  // The frames go out back to back on one connection with no answer in between. A wrong length for
  // one of them would misalign the ones after it.
  for (const Case& c : cases) pc.Send(c.wire);
  // TCP keeps the order, so once the last request is recorded the earlier ones are too.
  ASSERT_TRUE(sim.WaitForRequest(tag::kTellerInfo, 5000));
  const std::vector<Request> log = sim.Requests();
  ASSERT_EQ(log.size(), std::size(cases));
  for (std::size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(int(cases[i].tag));
    EXPECT_EQ(log[i].tag, cases[i].tag);
    EXPECT_EQ(log[i].form, cases[i].form);
    EXPECT_EQ(std::string(log[i].text()), cases[i].payload);
    EXPECT_TRUE(log[i].crc_ok);
  }
  EXPECT_TRUE(log[0].is_json());
  EXPECT_EQ(log[0].JsonString("Info"), "hi");
  EXPECT_FALSE(log[1].is_json());
}

TEST_F(SimTcpTest, BadCrcIsLoggedAndAnsweredOrHandedOnAsConfigured) {
  // Atomic because the handler runs on a simulator thread while the test thread reads the values.
  std::atomic<int> calls{0};
  std::atomic<bool> saw_bad_crc{false};
  sim.SetHandler(tag::kReadId, [&](const Request& q, Responder& a) {
    ++calls;
    saw_bad_crc = !q.crc_ok;
    a.SendTag(q.tag);
  });
  std::vector<std::uint8_t> frame = EncodeCheckedFrame(tag::kReadId, R"({"type":0})");
  // Swapping the last two bytes spoils the CRC and leaves the length field alone, so the simulator
  // can still find the end of the frame. It works only while the two bytes differ; another payload
  // could make them equal.
  std::swap(frame[frame.size() - 1], frame[frame.size() - 2]);

  PcTcp pc(sim.tcp_port());
  pc.Send(frame);
  EXPECT_EQ(pc.ReadByte(), tag::kError);
  // Under the default policy the simulator answers the error tag by itself and the handler does
  // not run.
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(sim.LogContains("bad CRC from the PC: tag 26"));

  // The same bytes on the same connection now reach the handler, with crc_ok false. That also
  // shows that the rejected frame was consumed whole.
  sim.SetBadCrcPolicy(BadCrcPolicy::kDispatch);
  pc.Send(frame);
  EXPECT_EQ(pc.ReadByte(), tag::kReadId);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(saw_bad_crc.load());
}

TEST_F(SimTcpTest, CancelEndsTheOperationWaitingForTheCustomer) {
  sim.SetHandler(tag::kReadId, [](const Request& q, Responder& a) {
    Customer c = a.WaitForCustomer(kWaitForever);
    if (c.proceeded()) a.SendChecked(q.tag, R"({"name":")" + c.input + "\"}");
  });
  PcTcp pc(sim.tcp_port());
  pc.Send(EncodeCheckedFrame(tag::kReadId, R"({"type":0})"));
  // Without this wait the cancel could arrive before the handler waits, and the test would no
  // longer cover a running operation.
  ASSERT_TRUE(sim.WaitUntilCustomerWaiting(5000));
  pc.Send({tag::kCancel});
  EXPECT_EQ(pc.ReadByte(), tag::kCancel);

  // The running cancel got no answer of its own: an idle cancel is answered
  // next, and only once.
  pc.Send({tag::kCancel});
  EXPECT_EQ(pc.ReadByte(), tag::kCancel);
  EXPECT_TRUE(sim.LogContains("cancelled by the PC"));
  // Exactly two bytes were sent, so the cancelled handler wrote no reply.
  EXPECT_EQ(sim.TcpSent(), (std::vector<std::uint8_t>{tag::kCancel, tag::kCancel}));

  // The customer finishing answers normally.
  pc.Send(EncodeCheckedFrame(tag::kReadId, R"({"type":0})"));
  ASSERT_TRUE(sim.WaitUntilCustomerWaiting(5000));
  EXPECT_EQ(sim.ReleaseCustomer("Li"), 1);
  // The text given to ReleaseCustomer comes back as the customer's input, so "Li" becomes the name
  // in the reply. Comparing the whole frame covers its header and CRC too.
  const std::vector<std::uint8_t> expected = EncodeCheckedFrame(tag::kReadId, R"({"name":"Li"})");
  EXPECT_EQ(pc.Read(expected.size()), expected);
}

// The built-in link check is answered on the reading thread when nothing
// else runs; a scripted one may wait, and then stays an operation a cancel
// can end.
TEST_F(SimTcpTest, AScriptedLinkCheckThatWaitsIsEndedByACancel) {
  sim.SetHandler(tag::kLinkCheck, [](const Request& q, Responder& a) {
    Customer c = a.WaitForCustomer(3000);
    // This reply would go out only if the wait proceeded. Reading the cancel tag below shows that
    // it did not.
    if (c.proceeded()) a.SendUnchecked(q.tag, R"({"deviceSerial":"late"})");
  });
  PcTcp pc(sim.tcp_port());
  pc.Send(EncodeCheckedFrame(tag::kLinkCheck, kDateTime));
  ASSERT_TRUE(sim.WaitUntilCustomerWaiting(5000));
  pc.Send({tag::kCancel});
  EXPECT_EQ(pc.ReadByte(), tag::kCancel);
  EXPECT_TRUE(sim.LogContains("cancelled by the PC"));

  // This brings back the built-in answer. Using the same connection shows that the cancelled check
  // left the stream aligned.
  sim.ResetHandler(tag::kLinkCheck);
  pc.Send(EncodeCheckedFrame(tag::kLinkCheck, kDateTime));
  const std::vector<std::uint8_t> reply = pc.ReadUncheckedFrame();
  ASSERT_GE(reply.size(), kHeaderSize);
  EXPECT_EQ(reply[0], tag::kLinkCheck);
}

// Settings are answered on the reading thread: the answer is exact, the
// setting is applied, and the link is idle again right after it, so the
// next cancel is an idle one and answered.
TEST_F(SimTcpTest, SettingsAreAnsweredAtOnceAndLeaveTheLinkIdle) {
  struct Case {
    const char* name;
    std::uint8_t tag;
    std::uint32_t value;
    std::vector<std::uint8_t> answer;
    const char* log;
  };
  // The two settings treat a value that is too large differently: volume 130 is lowered to 100 and
  // still answered with its own tag, while brightness 101 gets the error tag.
  const Case cases[] = {
      {"volume", tag::kVolume, 30, {tag::kVolume}, "volume set to 30"},
      {"volume above the mixer", tag::kVolume, 130, {tag::kVolume}, "volume set to 100 (asked 130)"},
      {"brightness", tag::kBrightness, 60, {tag::kBrightness}, "brightness set to 60"},
      {"brightness out of range", tag::kBrightness, 101, {tag::kError}, "brightness 101 out of range"},
  };
  PcTcp pc(sim.tcp_port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t value[4];
    // The value travels as four little-endian bytes, so 130 is 82 00 00 00 in hex. The length 4 in
    // the next statement keeps the zero bytes in the string.
    PutLe32(value, c.value);
    pc.Send(EncodeCheckedFrame(c.tag, std::string(reinterpret_cast<const char*>(value), 4)));
    EXPECT_EQ(pc.Read(c.answer.size()), c.answer);
    // A wait and not a plain look at the log, so the test does not depend on whether the answer or
    // the log line comes first.
    EXPECT_TRUE(sim.WaitForLog(c.log, 5000));
    pc.Send({tag::kCancel});
    EXPECT_EQ(pc.ReadByte(), tag::kCancel);
  }
  // Confirms that none of the cancels in the loop met a setting still in progress.
  EXPECT_FALSE(sim.LogContains("cancel while an operation runs"));
}

TEST_F(SimTcpTest, ScriptedRepliesReachTheWireExactly) {
  struct Case {
    const char* name;
    Handler handler;
    std::vector<std::uint8_t> expected;
    bool closes;
  };
  const std::string doc = "%PDF-1.4 signed";
  const std::string json = R"({"xml":"<a/>"})";
  const Case cases[] = {
      {"error", [](const Request&, Responder& a) { a.SendError("ignored on tcp"); },
       {tag::kError}, false},
      {"refusal", [](const Request&, Responder& a) { a.SendRefusal(); }, {tag::kRefused}, false},
      {"stop", [](const Request&, Responder& a) { a.SendStop(); }, {tag::kStop}, false},
      {"raw", [](const Request&, Responder& a) { a.SendRaw("\x01\x02zz"); }, Bytes("\x01\x02zz"),
       false},
      {"split", [&](const Request&, Responder& a) { a.SendSplitReply(tag::kSign, doc, json); },
       EncodeSplitReply(tag::kSign, doc, json), false},
      {"drop", [](const Request&, Responder& a) {
         // The limit must be set before the send. The JSON is 16 bytes long, so the three bytes
         // that get through are the tag, 16 and 0: the tag and the two low bytes of the
         // little-endian length.
         a.DropConnectionAfter(3);
         a.SendChecked(tag::kInfo, R"({"long":"reply"})");
       },
       {tag::kInfo, 16, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.SetHandler(tag::kInfo, c.handler);
    // Each case gets a new connection, since a case may end with the simulator closing it.
    PcTcp pc(sim.tcp_port());
    pc.Send(EncodeCheckedFrame(tag::kInfo, "{}"));
    EXPECT_EQ(pc.Read(c.expected.size()), c.expected);
    if (c.closes) {
      // ReadByte gives -1 only when no byte came, so this tells a closed connection from one that
      // sent more.
      EXPECT_EQ(pc.ReadByte(), -1);
    }
  }
}

TEST_F(SimTcpTest, UnknownTagIsAnsweredWithTheErrorTagAlone) {
  PcTcp pc(sim.tcp_port());
  pc.Send({0x99});
  EXPECT_EQ(pc.ReadByte(), tag::kError);
  // The cancel being answered as usual shows that the unknown tag took up one byte and nothing
  // after it.
  pc.Send({tag::kCancel});
  EXPECT_EQ(pc.ReadByte(), tag::kCancel);
}

TEST_F(SimTcpTest, InteractiveUpdateIsAnsweredPerMebibytePiece) {
  // Runs once the whole request is in, so its byte comes after any piece answers.
  sim.SetHandler(tag::kUpdate, [](const Request&, Responder& a) { a.SendTag(0x0A); });
  struct Case {
    std::string json;
    std::size_t answers;  // piece answers before the final 0x0A
  };
  // The request that names a file gets an answer for each piece; the other gets only the handler's
  // final byte.
  const Case cases[] = {{R"({"pFilename":"a.apk","format":0,"type":0})", 3},
                        {R"({"type":0})", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string payload(5, '\0');
    // The JSON length goes into a single byte, 41 for the first case and 10 for the second, so the
    // JSON must stay below 256 bytes.
    payload[1] = static_cast<char>(c.json.size());
    payload += c.json;
    payload.resize((5 << 20) / 2, 'x');  // 2.5 MiB: three pieces
    const std::vector<std::uint8_t> frame = EncodeBulkFrame(tag::kUpdate, payload);
    PcTcp pc(sim.tcp_port());
    // The header goes alone, so that the pieces are counted from the first payload byte: 1 MiB, 1
    // MiB and the remaining half.
    pc.Send({frame.begin(), frame.begin() + kHeaderSize});
    std::size_t at = kHeaderSize;
    std::size_t answers = 0;
    while (at < frame.size()) {
      const std::size_t n = std::min<std::size_t>(1 << 20, frame.size() - at);
      pc.Send({frame.begin() + at, frame.begin() + at + n});
      at += n;
      // Where answers are due, each is read before the next piece is sent. In the other case
      // nothing is read here, so a stray piece answer would turn up in place of the final 0x0A.
      if (c.answers > 0) {
        EXPECT_EQ(pc.ReadByte(), tag::kUpdate);
        ++answers;
      }
    }
    EXPECT_EQ(pc.ReadByte(), 0x0A);
    EXPECT_EQ(answers, c.answers);
  }
  const std::vector<Request> log = sim.Requests();
  ASSERT_EQ(log.size(), 2u);
  // The log holds the pieces joined into one payload of 2621440 bytes.
  EXPECT_EQ(log[0].payload.size(), (5u << 20) / 2);
}

}  // namespace
}  // namespace kvq::sim::test
