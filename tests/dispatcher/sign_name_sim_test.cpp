// Name, template and customer-edition signing through the dispatcher and the
// real device library against the simulator's defaults (TCP): the picture
// read back from the temporary file, the signed form, one result message per
// customer-edition reply, and the edit command that needs the terminal on USB.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "devicelink/json_message.h"
#include "dispatch_support.h"
#include "sim/signed_pdf.h"

namespace kvq::dispatchtest {
namespace {

std::string Decode(const std::string& b64) {
  auto bytes = util::Base64DecodeStrict(b64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class SignNameSimTest : public ::testing::Test {
 protected:
  JsonMessage Next() {
    JsonMessage result;
    EXPECT_TRUE(result.Parse(peer_.Next(30000)));
    return result;
  }
  Harness harness_;
  Peer peer_;
  TempDir dir_;
};

TEST_F(SignNameSimTest, NamePictureComesBackAsBase64) {
  const std::string xml = dir_.File("name.xml");
  harness_.Send(peer_, R"({"type":11,"XmlPath":")" + xml + R"("})");
  JsonMessage result = Next();
  EXPECT_EQ(result.GetInt("type"), 11);
  ASSERT_EQ(result.GetInt("ret"), 0);
  EXPECT_EQ(Decode(result.GetString("base64")).substr(1, 3), "PNG");
  EXPECT_NE(ReadFile(xml).find("<ArrayOfPS"), std::string::npos);
  // Without a trajectory path nothing is sent: an immediate -1.
  harness_.Send(peer_, R"({"type":11})");
  EXPECT_EQ(peer_.Next(), R"({"type":11,"ret":-1})");
}

TEST_F(SignNameSimTest, TemplateSigningReturnsTheSignedForm) {
  const std::string stamp = util::Base64Encode(sim::signing::SnapshotPng(90, 45));
  const std::string tpl = R"({\"title\":\"同意书\",\"rows\":[\"监护人（本人）签名\",)"
                          R"(\"接种单位名称（印章）\"]})";
  harness_.Send(peer_, R"({"type":40,"Template":")" + tpl + R"(","Signature":")" + stamp +
                           R"(","Timeout":30})");
  JsonMessage result = Next();
  EXPECT_EQ(result.GetInt("type"), 40);
  ASSERT_EQ(result.GetInt("ret"), 0);
  EXPECT_EQ(Decode(result.GetString("SignPdfBase64")).rfind("%PDF-", 0), 0u);
  EXPECT_FALSE(result.GetString("SignNameBase64").empty());
  EXPECT_NE(result.GetString("XML").find("<ArrayOfPS"), std::string::npos);
  // A template that is no JSON object is refused at once.
  harness_.Send(peer_, R"({"type":40,"Template":"[1]","Signature":")" + stamp +
                           R"(","Timeout":30})");
  EXPECT_EQ(peer_.Next(), R"({"type":40,"ret":-1})");
}

TEST_F(SignNameSimTest, CustomerEditionReportsEachReply) {
  const std::string pdf = dir_.File("form.pdf");
  WriteFile(pdf, sim::signing::SimpleDocumentPdf("Form", {"Sign here:"}));
  harness_.Send(peer_, R"({"type":56,"PDFPath":")" + pdf + R"(","SignType":1,)"
                           R"("Location":"300,600,500,700","IsSnap":1,"SignSetting":0,"Timeout":30})");
  for (int code : {1, 1, 0}) {
    JsonMessage result = Next();
    EXPECT_EQ(result.GetInt("type"), 56);
    EXPECT_EQ(result.GetInt("ret"), code);
    EXPECT_TRUE(result.Has("PhotoBase64"));
    if (code == 0) {
      EXPECT_EQ(Decode(result.GetString("PhotoBase64")).substr(1, 3), "PNG");
      EXPECT_EQ(Decode(result.GetString("SignPdfBase64")).rfind("%PDF-", 0), 0u);
    }
  }
  // The edit command goes to the terminal's USB side.
  harness_.Send(peer_, R"({"type":57,"EditType":1})");
  EXPECT_EQ(peer_.Next(), R"({"type":57,"ret":0})");
}

}  // namespace
}  // namespace kvq::dispatchtest
