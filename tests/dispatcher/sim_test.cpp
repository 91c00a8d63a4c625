// The real device library against the terminal simulator, through the
// dispatcher: device information, a whole signing, the busy rule and cancel,
// unsupported exports, and many clients at once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "devicelink/payload_items.h"
#include "devicelink/split_reply.h"
#include "dispatch_support.h"
#include "common/base64.h"

namespace kvq::dispatchtest {
namespace {

// Writes a small PDF the simulator can sign.
std::string SamplePdf() {
  // The offsets collected below count from the start of the file, so the header has to be in place
  // first: object 1 begins at byte 9.
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  // Objects are numbered by the order of the calls, while references such as "4 0 R" are written
  // out by hand. Moving or inserting a call means changing them too. The offset is pushed first,
  // so size() is already the number of the new object.
  auto obj = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const std::string content = "BT /F1 18 Tf 72 770 Td (Test form) Tj ET";
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>");
  // Length counts the content alone, without the line breaks around it.
  obj("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // Taken before the table is appended, because startxref must give the position where the table
  // begins.
  const std::size_t xref = pdf.size();
  // 6 is the free entry 0 plus the five objects. Another object changes this count and the Size in
  // the trailer.
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[24];
    // The format wants entries of exactly 20 bytes, hence the blank before the line break; offset
    // 9 gives "0000000009 00000 n " and the break. The buffer of 24 also has room for the closing
    // null.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Uses the real device library against the one simulator that all tests share. Whatever a test
// changes there, such as a delay, a handler or the device information, stays until it is put back.
class SimTest : public ::testing::Test {
 protected:
  // Done here and not in the test body, so that a failed ASSERT cannot leave the endless customer
  // delay to the tests that follow.
  void TearDown() override { TestEnv::Sim().SetCustomerDelay(0); }
  Harness harness_;
  Peer peer_;
};

TEST_F(SimTest, DeviceInformation) {
  harness_.Send(peer_, R"({"type":0})");
  EXPECT_EQ(peer_.Next(), R"({"version":"1.0.0","type":0,"ret":0})");
  harness_.Send(peer_, R"({"type":39})");
  EXPECT_EQ(peer_.Next(), R"({"deviceSerial":"KVQSIM0001","type":39,"ret":0})");
  harness_.Send(peer_, R"({"type":19,"Value":3})");
  EXPECT_EQ(peer_.Next(), R"({"type":19,"ret":0})");
}

TEST_F(SimTest, LongDeviceTextsAreCutBetweenCharacters) {
  std::string version;
  for (int i = 0; i < 60; ++i) version += "版";  // 120 GBK bytes
  TestEnv::Sim().UpdateInfo([&](sim::TerminalInfo& info) { info.versionNbr = version; });
  harness_.Send(peer_, R"({"type":0})");
  JsonMessage reply;
  ASSERT_TRUE(reply.Parse(peer_.Next()));
  // Other tests compare the version with "1.0.0", so it is put back before the reply is checked.
  TestEnv::Sim().UpdateInfo([](sim::TerminalInfo& info) { info.versionNbr = "1.0.0"; });
  EXPECT_EQ(reply.GetInt("ret"), 0);
  // 49 whole characters fit into 99 bytes; in UTF-8 each takes 3.
  EXPECT_EQ(reply.GetString("version").size(), 49u * 3);
}

TEST_F(SimTest, SigningThroughTheDispatcher) {
  TempDir dir;
  const std::string pdf = dir.File("form.pdf");
  const std::string xml = dir.File("trajectory.xml");
  WriteFile(pdf, SamplePdf());
  harness_.Send(peer_, R"({"type":3,"PDFPath":")" + pdf + R"(","XmlPath":")" + xml +
                           R"(","Location":"300,680,500,740","Retain":"请签名","Timeout":60})");
  JsonMessage result;
  // An accepted signing has no immediate reply, so the first message is already the result. The
  // long wait covers the simulated customer.
  ASSERT_TRUE(result.Parse(peer_.Next(30000)));
  EXPECT_EQ(result.GetInt("type"), 3);
  ASSERT_EQ(result.GetInt("ret"), 0);
  const auto signed_pdf = util::Base64DecodeStrict(result.GetString("SignPdfBase64"));
  ASSERT_TRUE(signed_pdf);
  EXPECT_EQ(std::string(signed_pdf->begin(), signed_pdf->begin() + 5), "%PDF-");
  const auto png = util::Base64DecodeStrict(result.GetString("SignNameBase64"));
  // The size is checked before the slice below, which needs at least four bytes. The slice starts
  // at 1 because the first byte of a PNG file is not a letter.
  ASSERT_TRUE(png && png->size() > 8);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
  EXPECT_FALSE(result.GetString("FingerPrintBase64").empty());
  EXPECT_NE(result.GetString("XML").find("<ArrayOfPS"), std::string::npos);
  // The trajectory goes both to XmlPath and into the message, and the two must be the same text.
  EXPECT_EQ(ReadFile(xml), result.GetString("XML"));

  // A second operation on the same client shows that the signing has released the terminal.
  harness_.Send(peer_, R"({"type":13,"PDFPath":")" + pdf + R"(","Timeout":30})");
  EXPECT_EQ(peer_.Next(30000), R"({"type":13,"ret":0})");
}

TEST_F(SimTest, ABusyTerminalRefusesAndCancelEndsTheWait) {
  TestEnv::Sim().SetCustomerDelay(-1);  // the customer never finishes
  TempDir dir;
  const std::string pdf = dir.File("form.pdf");
  WriteFile(pdf, SamplePdf());
  harness_.Send(peer_, R"({"type":13,"PDFPath":")" + pdf + R"(","Timeout":30})");
  // The query below must find the operation already running on the terminal; sent earlier, it
  // could be answered normally instead of with -7.
  ASSERT_TRUE(TestEnv::Sim().WaitUntilCustomerWaiting(10000));

  Peer other;
  harness_.Send(other, R"({"type":0})");
  EXPECT_EQ(other.Next(), R"({"version":"","type":0,"ret":-7})");
  // The cancel comes from a client that did not start the operation: it acts on the terminal, not
  // on the sender's own commands.
  harness_.Send(other, R"({"type":2})");
  EXPECT_EQ(other.Next(), R"({"type":2,"ret":0})");
  // A cancelled operation sends no result; the terminal is free again.
  harness_.Send(other, R"({"type":0})");
  EXPECT_EQ(other.Next(), R"({"version":"1.0.0","type":0,"ret":0})");
  harness_.Send(peer_, R"({"type":999})");
  EXPECT_EQ(peer_.Next(), R"({"type":999,"ret":-1000})");
}

TEST_F(SimTest, TheSignaturePictureLocationGoesWithTheNextSigning) {
  // This reply shows only that the location was accepted. Whether it is used can be seen only in
  // the next signing request, which the handler below reads.
  harness_.Send(peer_, R"({"type":63,"SignImgLocation":"120,40,360,160"})");
  EXPECT_EQ(peer_.Next(), R"({"type":63,"ret":0})");
  TempDir dir;
  const std::string pdf = dir.File("form.pdf");
  WriteFile(pdf, SamplePdf());
  // The handler runs while the test waits in Next, so board is written on another thread than the
  // one that reads it.
  std::mutex mutex;
  std::string board;
  TestEnv::Sim().SetHandler(tag::kSign, [&](const sim::Request& q, sim::Responder& a) {
    SignRequestView items;
    JsonMessage request;
    // The location sits two layers deep, in the JSON item of the sign request. If either does not
    // parse, board stays empty and the last check fails; the reply is sent in any case, so the
    // client does not wait in vain.
    if (ParseSignRequest(q.text(), &items) && request.Parse(items.json)) {
      std::lock_guard<std::mutex> lock(mutex);
      board = request.GetString("SignBoard");
    }
    a.SendSplitReply(tag::kSign, "%PDF-1.4 signed", R"({"SignNameBase64":""})");
  });
  harness_.Send(peer_, R"({"type":54,"PDFPath":")" + pdf +
                           R"(","Location":"1","timeout":60,"KeyWord":"签名","Offset":0})");
  JsonMessage result;
  ASSERT_TRUE(result.Parse(peer_.Next(30000)));
  // The handler holds references to mutex and board, so it is taken out before they go out of
  // scope.
  TestEnv::Sim().ResetHandler(tag::kSign);
  EXPECT_EQ(result.GetInt("ret"), 0);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(board, "120,40,360,160");
}

TEST_F(SimTest, ManyClientsAtOnceEachGetTheirOwnAnswers) {
  constexpr int kClients = 6;
  constexpr int kEach = 40;
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kClients; ++i) peers.push_back(std::make_unique<Peer>());
  // The threads only count, and the one check comes after the join. A refusal with -7 is a miss as
  // well, so quick queries from several clients have to be answered, not turned away.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kEach; ++k) {
        // In every round neighbouring clients ask different questions: in round 0 clients 0, 2 and
        // 4 want the serial number, the others the version. A reply that went to a neighbour in
        // the same round therefore does not match.
        const bool serial = (i + k) % 2 == 0;
        harness_.Send(*peers[i], serial ? R"({"type":39})" : R"({"type":0})");
        const std::string reply = peers[i]->Next();
        if (reply == (serial ? R"({"deviceSerial":"KVQSIM0001","type":39,"ret":0})"
                             : R"({"version":"1.0.0","type":0,"ret":0})")) {
          ++good;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good.load(), kClients * kEach);
}

// The "ret" of a reply or result message; -9999 when there is none.
int RetOf(const std::string& message) {
  JsonMessage m;
  // Unreadable text and a missing ret both give -9999. That is below 0 too, so a test that expects
  // a failure code has to rule it out separately.
  return m.Parse(message) && m.HasInt("ret") ? m.GetInt("ret") : -9999;
}

// A client that goes away at each stage of its signing leaves the service
// and the terminal fit for the next one: the page that opens next receives
// the signing's result when the signing outlived the client that started
// it, and signs itself.
TEST_F(SimTest, AClientLeavingAtAnyStageOfASigningLeavesTheServiceWorking) {
  enum class Stage { kWhileTheCustomerSigns, kWhileTheReplyArrives, kBeforeReadingTheResult };
  // Built once as the complete packet, so that the handler can send it whole or in two pieces with
  // the same bytes.
  const std::vector<std::uint8_t> reply = EncodeSplitReply(
      tag::kSign, SamplePdf(), R"({"xml":"<ArrayOfPS xmlns:xsi=\"10,10\"/>","SignName":"","FingerPrint":""})");
  // Cut at half the byte count, without regard to the packet's structure, so the library has to
  // keep an incomplete reply until the rest comes.
  const std::string head(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(reply.size() / 2));
  const std::string rest(reply.begin() + static_cast<std::ptrdiff_t>(reply.size() / 2), reply.end());
  TempDir dir;
  const std::string pdf = dir.File("form.pdf");
  WriteFile(pdf, SamplePdf());
  const std::string sign = R"({"type":3,"PDFPath":")" + pdf + R"(","XmlPath":")" + dir.File("t.xml") +
                           R"(","Location":"300,680,500,740","Retain":"请签名","Timeout":60})";

  for (Stage stage : {Stage::kWhileTheCustomerSigns, Stage::kWhileTheReplyArrives,
                      Stage::kBeforeReadingTheResult}) {
    SCOPED_TRACE(static_cast<int>(stage));
    // WaitForCustomer serves as a gate: the test learns from WaitUntilCustomerWaiting that the
    // handler has reached it and opens it with ReleaseCustomer. In the reply stage the first half
    // has been sent by then.
    TestEnv::Sim().SetHandler(tag::kSign, [&](const sim::Request&, sim::Responder& a) {
      if (stage == Stage::kWhileTheReplyArrives) {
        a.SendRaw(head);
        a.WaitForCustomer(sim::kWaitForever);  // the client leaves meanwhile
        a.SendRaw(rest);
      } else {
        a.WaitForCustomer(sim::kWaitForever);
        a.SendRaw(std::string(reply.begin(), reply.end()));
      }
    });
    auto leaving = std::make_unique<Peer>();
    harness_.Send(*leaving, sign);
    // If the signing never gets to the terminal, the failure text shows what the client was told
    // instead.
    ASSERT_TRUE(TestEnv::Sim().WaitUntilCustomerWaiting(10000)) << leaving->Next(100);
    Peer next;
    if (stage == Stage::kBeforeReadingTheResult) {
      // The result goes to the client that stops reading and leaves.
      TestEnv::Sim().ReleaseCustomer();
      const std::string result = leaving->Next(30000);
      EXPECT_EQ(RetOf(result), 0) << result;
      ASSERT_TRUE(leaving->ClientLeaves());
      leaving.reset();
    } else {
      ASSERT_TRUE(leaving->ClientLeaves());
      leaving.reset();
      // The page, reloaded, takes over the signing's result.
      harness_.Open(next);
      TestEnv::Sim().ReleaseCustomer();
      const std::string result = next.Next(30000);
      EXPECT_EQ(RetOf(result), 0) << result;
    }
    // The signing that follows needs the simulator's normal answer: with this handler it would
    // wait for a release that does not come.
    TestEnv::Sim().ResetHandler(tag::kSign);
    harness_.Send(next, sign);
    const std::string own = next.Next(30000);
    EXPECT_EQ(RetOf(own), 0) << own;
  }
}

// The terminal vanishes in the middle of a signing while other clients wait
// on it: the signing's client gets a failure, the others a clear code at
// once (busy, then unreachable), and everyone is served once it is back.
TEST_F(SimTest, ATerminalThatVanishesFailsEveryClientClearlyAndIsUsedAgainOnceBack) {
  TempDir dir;
  const std::string pdf = dir.File("form.pdf");
  WriteFile(pdf, SamplePdf());
  const std::string sign = R"({"type":3,"PDFPath":")" + pdf + R"(","XmlPath":")" + dir.File("t.xml") +
                           R"(","Location":"300,680,500,740","Retain":"请签名","Timeout":60})";
  TestEnv::Sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) {
    a.WaitForCustomer(sim::kWaitForever);
    a.CloseConnection();  // gone, and it does not come back for a while
  });
  Peer signer, a, b;
  harness_.Send(signer, sign);
  // The signing has to hold the terminal before the other two ask, or they would get their answers
  // instead of -7.
  ASSERT_TRUE(TestEnv::Sim().WaitUntilCustomerWaiting(10000));
  harness_.Send(a, R"({"type":0})");
  harness_.Send(b, R"({"type":39})");
  EXPECT_EQ(RetOf(a.Next()), -7);
  EXPECT_EQ(RetOf(b.Next()), -7);

  // Set before the customer is released, because the handler then closes the connection and the
  // library could otherwise connect again at once. The period is longer than the two waits below
  // need for an answer, and the later call with 0 ends it.
  TestEnv::Sim().RefuseConnectionsFor(60000);
  TestEnv::Sim().ReleaseCustomer();
  const std::string failed = signer.Next(30000);
  EXPECT_LT(RetOf(failed), 0) << failed;
  // -9999 would pass the check above, so this one makes sure that a message with a real code
  // arrived and not silence.
  EXPECT_NE(RetOf(failed), -9999) << failed;
  harness_.Send(a, R"({"type":0})");
  const std::string away = a.Next(30000);
  EXPECT_LT(RetOf(away), 0) << away;
  EXPECT_NE(RetOf(away), -9999) << away;

  TestEnv::Sim().RefuseConnectionsFor(0);
  // Otherwise the second signing would again wait for a customer and lose its connection.
  TestEnv::Sim().ResetHandler(tag::kSign);
  harness_.Send(b, R"({"type":39})");
  EXPECT_EQ(b.Next(), R"({"deviceSerial":"KVQSIM0001","type":39,"ret":0})");
  // The same client whose signing failed signs again, so the failure must not have left its
  // operation open.
  harness_.Send(signer, sign);
  const std::string own = signer.Next(30000);
  EXPECT_EQ(RetOf(own), 0) << own;
}

}  // namespace
}  // namespace kvq::dispatchtest
