// End to end against the simulator's own signing: the document comes back as
// a PDF that qpdf accepts, with the signature placed on its page, together
// with the pictures and a trajectory the replay can read.
#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "common/result_codes.h"
#include "platform/process.h"
#include "sim/signed_pdf.h"
#include "test_support/sign_link.h"

namespace kvq::signtest {
namespace {

std::string Decode(const std::string& b64) {
  auto bytes = util::Base64DecodeStrict(b64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class DefaultSigningTest : public testing::TestWithParam<sim::Transport> {};

TEST_P(DefaultSigningTest, SignedPdfIsValidAndCarriesTheSignature) {
  SignLink link({GetParam(), /*defaults=*/true, /*customer_delay_ms=*/0});
  const std::string doc = link.temp().File("form.pdf");
  WriteFile(doc, sim::signing::SimpleDocumentPdf("Account Opening Form",
                                                 {"Name: Zhang San", "Signature:"}));
  const std::string xml = link.temp().File("sign.xml");
  Outcomes out;
  ASSERT_EQ(ops::DoStartSign(link.session(), doc, xml, "300,680,500,760", "请签名", 30,
                             out.SignDone()),
            kOk);
  auto got = out.Wait(30000);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);

  const std::string signed_pdf = Decode(got->result.document_base64);
  ASSERT_EQ(signed_pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(signed_pdf.find("/KvqSign"), std::string::npos) << "no signature overlay";
  const std::string out_path = link.temp().File("signed.pdf");
  WriteFile(out_path, signed_pdf);
  const auto check = plat::RunProcess({"qpdf", "--check", out_path}, {}, 60000);
  ASSERT_EQ(check.status, plat::ProcessResult::Status::kExited);
  EXPECT_EQ(check.exit_code, 0);

  // Pictures are PNGs; the trajectory is the replay's format.
  EXPECT_EQ(Decode(got->result.sign_name).substr(1, 3), "PNG");
  EXPECT_EQ(Decode(got->result.finger_print).substr(1, 3), "PNG");
  const std::string trajectory = ReadFile(xml);
  EXPECT_EQ(trajectory, got->result.xml);
  EXPECT_NE(trajectory.find(R"(<ArrayOfPS xmlns:xsi="600,300">)"), std::string::npos);
  EXPECT_NE(trajectory.find(R"(<Ps act="2"><parameters><pif x=")"), std::string::npos);
}

TEST_P(DefaultSigningTest, ConfirmationAndWordDocuments) {
  SignLink link({GetParam(), true, 0});
  const std::string word = link.temp().File("contract.docx");
  WriteFile(word, "PK not really a word file");
  Outcomes out;
  ASSERT_EQ(ops::DoPDFConfirm(link.session(), word, 20, out.ConfirmDone()), kOk);
  auto got = out.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  // A Word document is returned as it was sent.
  ASSERT_EQ(ops::DoStartSignEx2(link.session(), word, "L", 20, out.SignDone()), kOk);
  got = out.Wait();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  EXPECT_EQ(Decode(got->result.document_base64), "PK not really a word file");
  EXPECT_FALSE(got->result.data.empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, DefaultSigningTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         [](const auto& test_info) { return sim::TransportName(test_info.param); });

}  // namespace
}  // namespace kvq::signtest
