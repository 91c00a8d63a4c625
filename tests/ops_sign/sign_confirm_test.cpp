// PDF confirmation answers, PDF display, and the direct commands (PDF submit,
// line width) of the HID signature-command channel.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/result_codes.h"
#include "devicelink/report_markers.h"
#include "devicelink/packet.h"
#include "platform/hid.h"
#include "platform/thread.h"
#include "test_support/sign_link.h"
#include "test_support/wait.h"

namespace kvq::signtest {
namespace {

// Each TEST_P runs once per transport, TCP and HID, as instantiated below. gtest builds a new
// fixture for every test, so no link, document or collected outcome carries over from one test to
// the next.
class SignConfirmTest : public testing::TestWithParam<sim::Transport> {
 protected:
  SignConfirmTest() : link_({GetParam(), true}) {
    doc_ = link_.temp().File("doc.pdf");
    WriteFile(doc_, "%PDF-1.4 read me");
  }
  SignLink link_;
  std::string doc_;
  Outcomes out_;
};

// Each row installs its own answer, starts a confirmation and compares the code handed to the
// completion, so one body covers acceptance, stop, refusal and an unexpected tag.
TEST_P(SignConfirmTest, ConfirmationAnswerBecomesTheEventCode) {
  struct Case {
    const char* name;
    std::function<void(sim::Responder&)> answer;
    int code;
  };
  const Case cases[] = {
      {"confirmed", [](sim::Responder& a) { a.SendTag(tag::kPdfConfirm); }, kOk},
      {"stop 247", [](sim::Responder& a) { a.SendStop(); }, kErrStop},
      {"refusal 254", [](sim::Responder& a) { a.SendRefusal(); }, kErrRefused},
      {"other tag", [](sim::Responder& a) { a.SendTag(0x10); }, kErrProtocol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda keeps a reference to the row. It stays valid while the row is tested because
    // cases outlives the loop, and the next pass installs a handler for its own row.
    link_.sim().SetHandler(tag::kPdfConfirm,
                           [&c](const sim::Request&, sim::Responder& a) { c.answer(a); });
    // kOk says only that the confirmation was started; the terminal's answer arrives later through
    // out_.
    ASSERT_EQ(ops::DoPDFConfirm(link_.session(), doc_, 20, out_.ConfirmDone()), kOk);
    auto got = out_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, c.code);
  }
}

TEST_P(SignConfirmTest, TerminalCancelFiresNothing) {
  link_.sim().SetHandler(tag::kPdfConfirm,
                         [](const sim::Request&, sim::Responder& a) { a.SendCancelled(); });
  ASSERT_EQ(ops::DoPDFConfirm(link_.session(), doc_, 20, out_.ConfirmDone()), kOk);
  // Absence can only be observed for a limited time: Wait comes back empty after 800 ms without a
  // completion.
  EXPECT_FALSE(out_.Wait(800));
}

TEST_P(SignConfirmTest, DisplayReturnsTheSendResultAndWaitsForNothing) {
  EXPECT_EQ(ops::ShowPDF(link_.session(), doc_, 1), kOk);
  // ShowPDF takes no completion callback, so the simulator is asked whether the request arrived.
  ASSERT_TRUE(link_.sim().WaitForRequest(tag::kPdfConfirm, 5000));
  // The next operation finds the link in step.
  EXPECT_EQ(ops::ShowPDF(link_.session(), doc_, 5), kOk);
  // The count of 2 is needed because the first display has already been recorded under the same
  // tag.
  ASSERT_TRUE(link_.sim().WaitForRequest(tag::kPdfConfirm, 5000, 2));
  // The two calls pass 1 and 5, so finding 5 shows that the latest request carries its own
  // timeout.
  EXPECT_NE(LastSignRequest(link_.sim(), tag::kPdfConfirm)->json.find(R"("Timeout":5)"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, SignConfirmTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         [](const auto& test_info) { return sim::TransportName(test_info.param); });

// ---- direct command reports (USB HID only)

class DirectCommandTest : public testing::Test {
 protected:
  DirectCommandTest() : link_({sim::Transport::kHid, true}) {}
  // The signature-channel messages the terminal received.
  std::vector<sim::Request> DirectCommands() {
    std::vector<sim::Request> out;
    for (auto& q : link_.sim().Requests())
      if (q.form == sim::RequestForm::kSignature) out.push_back(q);
    return out;
  }
  SignLink link_;
};

TEST_F(DirectCommandTest, PdfSubmitWritesOneCommandAndReadsNothing) {
  EXPECT_EQ(ops::PDFSubmit(link_.session()), kOk);
  // Nothing is read back, so the call may return before the terminal has recorded the command;
  // hence the polling.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !DirectCommands().empty(); }));
  auto cmds = DirectCommands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].tag, ops::kDirectPdfSubmit);
  EXPECT_TRUE(cmds[0].payload.empty());
}

TEST_F(DirectCommandTest, LineWidthIsSentAndItsAnswerChecked) {
  // Captured by reference below, so assigning a new value later changes the terminal's answer
  // without installing another handler.
  std::uint8_t answer_command = ops::kDirectLineWidth;
  link_.sim().SetSignatureHandler(sig::kDirectCommand,
                                  [&answer_command](const sim::Request&, sim::Responder& a) {
                                    a.SendSignatureMessage(sig::kDirectCommand, answer_command);
                                  });
  // No polling is needed here: the call returns after the terminal's answer, which follows the
  // recorded command.
  EXPECT_EQ(ops::SetLineWidth(link_.session(), 3), kOk);
  auto cmds = DirectCommands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].tag, ops::kDirectLineWidth);
  EXPECT_EQ(cmds[0].text(), R"({"LineWidth":3})");
  // The setting itself is not touched.
  EXPECT_EQ(link_.session()->settings().LineWidth, 5);

  // The answer now names a command other than kDirectLineWidth, and the mismatch is reported as
  // kErrProtocol.
  answer_command = 0x24;
  EXPECT_EQ(ops::SetLineWidth(link_.session(), 4), kErrProtocol);
}

TEST(DirectCommandNoTerminalTest, NoTerminalGivesMinusThree) {
  testsupport::TempDir empty_bus;
  auto bus = plat::MakeSimHidBus(empty_bus.File("hid"));
  // The session gets a raw pointer to the bus, so bus is declared first and is destroyed after
  // session.
  auto session = std::make_shared<DeviceSession>(bus.get());
  EXPECT_EQ(ops::PDFSubmit(session), kErrUnreachable);
  EXPECT_EQ(ops::SetLineWidth(session, 2), kErrUnreachable);
}

}  // namespace
}  // namespace kvq::signtest
