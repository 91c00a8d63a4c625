// A signing operation whose worker cannot be started: the request went out,
// but nobody would wait for the reply. Every kind of signing worker ends the
// call the same way: -1 after one "创建线程失败!" box, no completion, and
// the link free for the next operation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "signname_support.h"

namespace kvq::signtest {
namespace {

class SignWorkerStartTest : public testing::TestWithParam<sim::Transport> {
 protected:
  SignWorkerStartTest() : link_({GetParam(), true}) {
    doc_ = link_.temp().File("doc.pdf");
    WriteFile(doc_, "%PDF-1.4 worker start");
    // Nobody reads an answer, so none is sent.
    const auto silent = [](const sim::Request&, sim::Responder&) {};
    for (std::uint8_t t : {tag::kSign, tag::kPdfConfirm, tag::kSignName, tag::kKeyWordTemplateSign})
      link_.sim().SetHandler(t, silent);
  }
  ~SignWorkerStartTest() override {
    plat::SetThreadStartFailureForTesting(false);
    plat::SetMessageBoxObserver(nullptr);
  }
  SignLink link_;
  std::string doc_;
  Outcomes out_;
};

TEST_P(SignWorkerStartTest, EveryWorkerKindGivesMinusOneOneBoxAndAFreeLink) {
  const ops::SessionPtr& s = link_.session();
  const std::string xml = link_.temp().File("n.xml");
  const std::string pic = link_.temp().File("n.png");
  ops::EditionSignArgs edition;
  edition.pdf_path = doc_;
  edition.location = "L";
  edition.timeout = 20;
  struct Case {
    const char* name;
    std::uint8_t tag;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"StartSign", tag::kSign,
       [&] { return ops::DoStartSign(s, doc_, "", "L", "V", 20, out_.SignDone()); }},
      {"StartSignEx2", tag::kSign,
       [&] { return ops::DoStartSignEx2(s, doc_, "L", 20, out_.SignDone()); }},
      {"RmtaStartSign", tag::kSign,
       [&] { return ops::DoRmtaStartSign(s, edition, out_.SignDone()); }},
      {"PDFConfirm", tag::kPdfConfirm,
       [&] { return ops::DoPDFConfirm(s, doc_, 20, out_.ConfirmDone()); }},
      {"SignName", tag::kSignName,
       [&] { return ops::DoSignName(s, xml, pic, "P", NameDone(out_)); }},
      {"SignNameEx1", tag::kSignName, [&] { return ops::DoSignNameEx1(s, 2, 2, NameDone(out_)); }},
      {"KeyWordTemplateSign", tag::kKeyWordTemplateSign,
       [&] { return ops::DoKeyWordTemplateSign(s, R"({"a":1})", "U04=", 20, out_.SignDone()); }},
  };
  std::vector<std::string> shown;
  plat::SetMessageBoxObserver([&shown](const std::string& text) { shown.push_back(text); });
  for (const Case& c : cases) {
    shown.clear();
    const std::size_t sent = link_.sim().RequestCount(c.tag);
    plat::SetThreadStartFailureForTesting(true);
    const int rc = c.call();
    plat::SetThreadStartFailureForTesting(false);
    EXPECT_EQ(rc, kErrInvalidArg) << c.name;
    EXPECT_EQ(shown, std::vector<std::string>{"创建线程失败!"}) << c.name;
    // The request went out before the worker was asked for.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return link_.sim().RequestCount(c.tag) == sent + 1; }))
        << c.name;
    EXPECT_FALSE(s->busy()) << c.name;
  }
  EXPECT_EQ(s->running_workers(), 0u);
  EXPECT_EQ(out_.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, SignWorkerStartTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid), TransportName);

}  // namespace
}  // namespace kvq::signtest
