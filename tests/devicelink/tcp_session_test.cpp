// Link check and cancel over TCP.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "devicelink/crc16.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "test_support.h"
#include "test_support/wait.h"

namespace kvq {
namespace {

// Reads one checked frame; false when the connection ends or the CRC is wrong.
bool ReadCheckedFrame(plat::TcpStream& c, std::uint8_t* tag, std::string* payload) {
  std::uint8_t h[5];
  if (!c.ReadExact(h, 5)) return false;
  const std::uint32_t n = GetLe32(h + 1);
  std::vector<std::uint8_t> frame(h, h + 5);
  frame.resize(5 + n + 2);
  if (!c.ReadExact(frame.data() + 5, n + 2)) return false;
  const std::uint16_t crc = Crc16Modbus(frame.data(), 5 + n);
  if (frame[5 + n] != (crc & 0xFF) || frame[6 + n] != (crc >> 8)) return false;
  *tag = h[0];
  payload->assign(reinterpret_cast<const char*>(frame.data() + 5), n);
  return true;
}

// The terminal's device-information reply: tag, length, JSON, no CRC.
std::vector<std::uint8_t> InfoReply(std::string_view json) {
  return EncodeBulkFrame(0x01, json);
}

// Answers every link check on every connection with `reply`.
test::FakeTcpTerminal::Handler AnswerLinkChecks(std::vector<std::uint8_t> reply,
                                                std::string* request = nullptr) {
  return [reply, request](plat::TcpStream& c, int) {
    std::uint8_t t;
    std::string payload;
    while (ReadCheckedFrame(c, &t, &payload)) {
      if (request != nullptr) *request = payload;
      c.SendAll(reply.data(), reply.size());
    }
  };
}

constexpr const char* kInfo =
    R"({"deviceSerial":"SN-9","versionNbr":"V2.1","IsBusiness":false,"model":"M7","produce":"厂家"})";

TEST(TcpLinkCheck, ReportsTheTerminalInformation) {
  test::SessionFixture f(kModeTcp);
  std::string request;
  test::FakeTcpTerminal t(AnswerLinkChecks(InfoReply(kInfo), &request));
  f.UseTcpPort(t.port());
  const LinkInfo info = f.session->CheckLink();
  ASSERT_EQ(info.result, kOk);
  EXPECT_FALSE(info.IsBusiness);
  EXPECT_EQ(info.deviceSerial, "SN-9");
  EXPECT_EQ(info.versionNbr, "V2.1");
  EXPECT_EQ(info.model, "M7");
  EXPECT_EQ(info.produce, "厂家");
  EXPECT_EQ(info.CameraStatus, 0);
  JsonMessage sent;
  ASSERT_TRUE(sent.Parse(request));
  const std::string order = request.substr(0, request.find("\"Day\""));
  EXPECT_EQ(order.rfind("{\"Year\":", 0), 0u);
  EXPECT_NE(order.find(",\"Month\":"), std::string::npos);
  EXPECT_NE(request.find("\"Hour\":"), std::string::npos);
  EXPECT_NE(request.find(",\"Second\":"), std::string::npos);
  EXPECT_GE(sent.GetInt("Year"), 2020);
  EXPECT_TRUE(test::LogHas(f.log_path, "接收tag=1"));
  EXPECT_TRUE(test::LogHas(f.log_path, "接收lenth=" + std::to_string(std::string(kInfo).size())));
  EXPECT_TRUE(test::LogHas(f.log_path, kInfo));
  // The connection is kept for the next operation.
  EXPECT_EQ(f.session->CheckLink().result, kOk);
  EXPECT_EQ(t.accepted(), 1);
}

TEST(TcpLinkCheck, RefusalsAndBadReplies) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> reply;
    int expected;
    const char* log_line;
  } cases[] = {
      {"busy terminal", InfoReply(R"({"IsBusiness":true,"deviceSerial":"S"})"), kErrProtocol, nullptr},
      {"not JSON", InfoReply("not json"), kErrProtocol, "json解析错误。。。"},
      {"JSON array", InfoReply("[1]"), kErrProtocol, "json解析错误。。。"},
      {"length 0", InfoReply(""), kErrProtocol, "数据长度错误"},
      {"refusal tag alone", {0xFE}, kErrRefused, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SessionFixture f(kModeTcp);
    test::FakeTcpTerminal t(AnswerLinkChecks(c.reply));
    f.UseTcpPort(t.port());
    EXPECT_EQ(f.session->CheckLink().result, c.expected);
    if (c.log_line != nullptr) {
      EXPECT_TRUE(test::LogHas(f.log_path, c.log_line));
    }
  }
}

TEST(TcpLinkCheck, AddressComesFromConfigWithDefaults) {
  test::ScratchDir dir;
  const std::string ini = dir.File("config.ini");
  TerminalAddress a = ReadTerminalAddress(ini);  // no config.ini at all
  EXPECT_EQ(a.ip, "192.168.0.106");
  EXPECT_EQ(a.port, 5050);
  test::WriteFileBytes(ini, "[网络版]\r\nip=10.1.2.3\r\nport=6000\r\n");
  a = ReadTerminalAddress(ini);
  EXPECT_EQ(a.ip, "10.1.2.3");
  EXPECT_EQ(a.port, 6000);
}

TEST(TcpLinkCheck, UnreachableTerminal) {
  test::SessionFixture f(kModeTcp);
  std::uint16_t closed_port;
  {
    plat::TcpListener l;
    ASSERT_TRUE(l.Listen("127.0.0.1", 0));
    closed_port = l.Port();
  }
  f.UseTcpPort(closed_port);
  EXPECT_EQ(f.session->CheckLink().result, kErrUnreachable);
  EXPECT_TRUE(test::LogHas(f.log_path, "连接失败。。。"));
  EXPECT_EQ(f.session->Cancel(), kErrUnreachable);
}

TEST(TcpLinkCheck, DroppedConnectionFailsTheOperationAndTheNextOneReconnects) {
  test::SessionFixture f(kModeTcp);
  test::FakeTcpTerminal t([](plat::TcpStream& c, int index) {
    std::uint8_t tag;
    std::string payload;
    if (index == 0) {
      // Half a reply, then the terminal goes away.
      ReadCheckedFrame(c, &tag, &payload);
      std::vector<std::uint8_t> part = InfoReply(kInfo);
      c.SendAll(part.data(), 20);
      c.Close();
      return;
    }
    AnswerLinkChecks(InfoReply(kInfo))(c, index);
  });
  f.UseTcpPort(t.port());
  EXPECT_EQ(f.session->CheckLink().result, kErrReceive);
  EXPECT_TRUE(test::LogHas(f.log_path, "读取数据内容失败。。。"));
  EXPECT_FALSE(f.session->tcp().IsConnected());
  EXPECT_EQ(f.session->CheckLink().result, kOk);
  EXPECT_EQ(t.accepted(), 2);
}

// A reply's tag, length and payload are taken from the connection in as few
// receives as possible, so bytes behind a reply may already have been
// received: they are the next reply on that connection, and go with it
// when the terminal closes it.
TEST(TcpLinkCheck, BytesBehindAReplyBelongToTheirConnection) {
  test::SessionFixture f(kModeTcp);
  auto reply = [](const char* serial) {
    return InfoReply(std::string(R"({"deviceSerial":")") + serial + R"(","versionNbr":"V1"})");
  };
  std::atomic<bool> first_closed{false};
  test::FakeTcpTerminal t([&](plat::TcpStream& c, int index) {
    std::uint8_t tag;
    std::string payload;
    if (index == 0) {
      // Two replies in one piece: the first check's and the second's.
      ReadCheckedFrame(c, &tag, &payload);
      std::vector<std::uint8_t> both = reply("SN-A");
      const std::vector<std::uint8_t> b = reply("SN-B");
      both.insert(both.end(), b.begin(), b.end());
      c.SendAll(both.data(), both.size());
      // The second check's reply is on its way already. The third check
      // finds a reply and a stray piece, then the end.
      ReadCheckedFrame(c, &tag, &payload);
      ReadCheckedFrame(c, &tag, &payload);
      std::vector<std::uint8_t> last = reply("SN-C");
      last.insert(last.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF});
      c.SendAll(last.data(), last.size());
      c.Close();
      first_closed = true;
      return;
    }
    AnswerLinkChecks(reply("SN-D"))(c, index);
  });
  f.UseTcpPort(t.port());
  EXPECT_EQ(f.session->CheckLink().deviceSerial, "SN-A");
  EXPECT_EQ(f.session->CheckLink().deviceSerial, "SN-B");
  EXPECT_EQ(f.session->CheckLink().deviceSerial, "SN-C");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return first_closed.load(); }));
  // The stray piece went with the closed connection.
  const LinkInfo fresh = f.session->CheckLink();
  EXPECT_EQ(fresh.result, kOk);
  EXPECT_EQ(fresh.deviceSerial, "SN-D");
  EXPECT_EQ(t.accepted(), 2);
}

// A worker waits for a reply; meanwhile a second operation is refused and a
// cancel reaches the terminal, whose answer 27 ends the worker's wait.
TEST(TcpBusyAndCancel, SecondOperationIsRefusedAndCancelEndsTheWait) {
  test::SessionFixture f(kModeTcp);
  std::atomic<bool> cancel_seen{false};
  test::FakeTcpTerminal t([&](plat::TcpStream& c, int) {
    std::uint8_t b;
    while (c.ReadExact(&b, 1)) {
      if (b == 0x1B) {
        cancel_seen = true;
        c.SendAll(&b, 1);
      }
    }
  });
  f.UseTcpPort(t.port());
  ASSERT_TRUE(f.session->tcp().Connect("127.0.0.1", t.port()));
  auto worker = std::async(std::launch::async, [&] { return f.session->ReceiveFrame(0x0C, true, false); });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return f.session->IsReading(); }));
  EXPECT_EQ(f.session->CheckLink().result, kErrProtocol);
  EXPECT_TRUE(test::LogHas(f.log_path, "true==usb.GetIsReading()正在进行业务"));
  EXPECT_EQ(f.session->Cancel(), kOk);
  EXPECT_EQ(worker.get(), kCancelled);
  EXPECT_TRUE(cancel_seen);
  EXPECT_TRUE(test::LogHas(f.log_path, "关闭接口."));
  EXPECT_FALSE(f.session->IsReading());
}

TEST(TcpBusyAndCancel, IdleCancelNeedsTheTerminalsAnswer27) {
  for (const std::uint8_t answer : {std::uint8_t{0x1B}, std::uint8_t{0x0C}}) {
    test::SessionFixture f(kModeTcp);
    test::FakeTcpTerminal t([answer](plat::TcpStream& c, int) {
      std::uint8_t b;
      if (c.ReadExact(&b, 1) && b == 0x1B) c.SendAll(&answer, 1);
    });
    f.UseTcpPort(t.port());
    EXPECT_EQ(f.session->Cancel(), answer == 0x1B ? kOk : kErrProtocol);
    EXPECT_TRUE(test::LogHas(f.log_path, "关闭接口.."));
  }
}

}  // namespace
}  // namespace kvq
