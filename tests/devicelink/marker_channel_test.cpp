// The signature-command channel: report layout, screening and exchanges.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/result_codes.h"
#include "devicelink/marker_channel.h"
#include "test_support.h"

namespace kvq {
namespace {

// Fills n bytes with the cycle 0 to 250. Since 251 divides neither 1009 nor 1014, a chunk copied
// from the wrong offset shows up: byte 1009 holds 5, not the 0 that starts the payload.
std::string Pattern(std::size_t n) {
  std::string p(n, '\0');
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(i % 251);
  return p;
}

TEST(Signatures, EveryRoleHasItsOwnValue) {
  const ReportSignature roles[] = {
      sig::kDirectCommand,        sig::kCameraStatusQuery,     sig::kCameraStatusAnswer,
      sig::kCameraStartChannel0,  sig::kCameraChannel0Answer,  sig::kCameraStartChannel1,
      sig::kCameraChannel1Answer, sig::kCameraStopChannel0,    sig::kCameraStopChannel1,
      sig::kCameraStartRecord,    sig::kCameraStopRecord,      sig::kCameraVideoAnswer,
      sig::kCameraForceStopRecord, sig::kTemplateVersion,      sig::kTemplateVersionAnswer,
      sig::kTemplateUpdate,       sig::kTemplateUpdateAnswer,  sig::kTerminalNotice,
      sig::kStopAnswer};
  // Keyed on head and tail together, so two roles may share one half as long as the pair differs;
  // insert() reports false for a repeated pair.
  std::set<std::pair<std::array<std::uint8_t, 5>, std::array<std::uint8_t, 5>>> seen;
  for (const ReportSignature& r : roles) EXPECT_TRUE(seen.insert({r.head, r.tail}).second);
  // No packet tag in use can be mistaken for a signature head.
  for (const ReportSignature& r : roles) EXPECT_EQ(SpecialTagResult(r.head[0]), kOk);
}

TEST(Signatures, ScreeningCoversTheSixAnswersOnly) {
  // One buffer serves all the cases because PutSignature overwrites the head and tail each time.
  std::uint8_t report[1024] = {};
  for (const ReportSignature& s : sig::kScreened) {
    PutSignature(report, s);
    EXPECT_TRUE(HasSignature(report, s));
    EXPECT_TRUE(IsScreenedAnswer(report));
  }
  // These are valid signatures too, yet they must pass the screening untouched.
  for (const ReportSignature& s : {sig::kStopAnswer, sig::kTemplateUpdateAnswer, sig::kCameraStatusQuery}) {
    PutSignature(report, s);
    EXPECT_FALSE(IsScreenedAnswer(report));
  }
  // Head alone is not enough.
  PutSignature(report, sig::kDirectCommand);
  // Flips one bit in the last byte of the tail and leaves the head intact.
  report[1023] ^= 1;
  EXPECT_FALSE(IsScreenedAnswer(report));
}

TEST(SignatureReports, LayoutOfFirstAndFurtherReports) {
  // Fills the first report, fills the second and leaves 5 bytes for a third. A 1024-byte report
  // loses 10 bytes to head and tail, leaving 1014; the first also carries a command byte and a
  // 4-byte length, leaving 1009.
  const std::string payload = Pattern(1009 + 1014 + 5);
  const auto reports = BuildSignatureReports(sig::kTemplateUpdate, 0x3F, payload);
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& r : reports) EXPECT_TRUE(HasSignature(r.data(), sig::kTemplateUpdate));
  EXPECT_EQ(reports[0][5], 0x3F);
  // The length field holds the whole message's size, here 2028, and not the share carried by this
  // report.
  EXPECT_EQ(GetLe32(reports[0].data() + 6), payload.size());
  EXPECT_EQ(std::string(reports[0].begin() + 10, reports[0].begin() + 1019), payload.substr(0, 1009));
  EXPECT_EQ(std::string(reports[1].begin() + 5, reports[1].begin() + 1019), payload.substr(1009, 1014));
  EXPECT_EQ(std::string(reports[2].begin() + 5, reports[2].begin() + 10), payload.substr(2023));
  EXPECT_EQ(reports[2][10], 0);  // unused bytes are zero
  // An empty payload still needs one report, since the command and the zero length travel in it.
  const auto empty = BuildSignatureReports(sig::kDirectCommand, 0x24, "");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(GetLe32(empty[0].data() + 6), 0u);
}

// The bus and the simulated terminal meet through the same scratch directory. The declaration
// order matters: dir must exist before both, and bus before the endpoint that holds its raw
// pointer.
class SignatureExchange : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ep.Open()); }
  test::ScratchDir dir;
  std::unique_ptr<plat::HidBus> bus = plat::MakeSimHidBus(dir.path());
  test::SimTerminal term{dir.path()};
  HidEndpoint ep{bus.get()};
};

TEST_F(SignatureExchange, AcknowledgedUploadWaitsForEveryAnswer) {
  const std::string payload = Pattern(3000);  // 3 reports
  // The terminal runs on its own thread because the sender blocks for an answer after each report.
  // The 3000 bytes split into 1009, 1014 and 977.
  std::thread terminal([this] {
    std::uint8_t stray[1024] = {};
    PutSignature(stray, sig::kCameraStatusAnswer);
    for (int i = 0; i < 3; ++i) {
      if (term.NextOutput().empty()) return;
      term.SendReport(stray, sizeof stray);  // skipped by the waiting sender
      std::uint8_t answer[1024] = {};
      PutSignature(answer, sig::kIdPictureUploadAnswer);
      term.SendReport(answer, sizeof answer);
    }
  });
  EXPECT_EQ(SendSignatureMessageAcknowledged(ep, sig::kIdPictureUpload, 0x41, payload,
                                             sig::kIdPictureUploadAnswer),
            kOk);
  terminal.join();
}

TEST_F(SignatureExchange, ReceivesAMultiReportAnswer) {
  const std::string content = Pattern(2500);
  std::vector<ReportData> answer = BuildSignatureReports(sig::kTemplateVersionAnswer, 0x3E, content);
  std::thread terminal([&] {
    if (term.NextOutput().empty()) return;
    // An ordinary frame without the awaited signature, which the receiver has to pass over before
    // it collects the content.
    std::uint8_t noise[1024] = {0x0C, 1, 0, 0, 0, 'x'};
    term.SendReport(noise, sizeof noise);
    for (const auto& r : answer) term.SendReport(r.data(), r.size());
  });
  ASSERT_EQ(SendSignatureMessage(ep, sig::kTemplateVersion, 0x3E, ""), kOk);
  std::string got;
  EXPECT_EQ(ReceiveSignatureMessage(ep, sig::kTemplateVersionAnswer, 0x3E, 0x500000, &got), kOk);
  EXPECT_EQ(got, content);
  terminal.join();
}

TEST_F(SignatureExchange, WrongCommandOrTooLongAnswerIsAProtocolError) {
  // The terminal's message has command 0x2E and 20 bytes. The first pair fails on the command
  // despite ample room; the second has the right command but allows only 10 bytes.
  for (const auto& [command, max] : {std::pair<std::uint8_t, std::size_t>{0x2D, 4096}, {0x2E, 10}}) {
    for (const auto& r : BuildSignatureReports(sig::kDirectCommand, 0x2E, Pattern(20))) {
      term.SendReport(r.data(), r.size());
    }
    std::string got;
    EXPECT_EQ(ReceiveSignatureMessage(ep, sig::kDirectCommand, command, max, &got), kErrProtocol);
    EXPECT_TRUE(got.empty());
  }
}

TEST_F(SignatureExchange, ClosedEndpointFails) {
  // Undoes the Open() of SetUp, so the send and the wait each fail with their own code.
  ep.Close();
  EXPECT_EQ(SendSignatureCommand(ep, sig::kCameraStatusQuery, 0, "", sig::kCameraStatusAnswer), kErrSend);
  EXPECT_EQ(WaitForSignatureAnswer(ep, sig::kCameraStatusAnswer), kErrReceive);
}

}  // namespace
}  // namespace kvq
