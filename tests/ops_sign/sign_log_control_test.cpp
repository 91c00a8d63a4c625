// A signing through the control against the simulator's own signing: the
// control's transaction log in the module directory records the request and
// the reply with the sizes of the pictures and the trajectory, never the
// customer's signature, fingerprint or trajectory themselves.
#include <gtest/gtest.h>

#include <string>

#include "sign_control_support.h"
#include "sim/signed_pdf.h"

namespace kvq::signtest {
namespace {

std::size_t LongestBase64Run(const std::string& text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    const bool b64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '+' || c == '/' || c == '=';
    run = b64 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST_F(SignControlTest, TheControlsLogKeepsOnlySizesOfTheSigning) {
  WriteFile(doc_, sim::signing::SimpleDocumentPdf("Account Opening Form", {"Signature:"}));
  ASSERT_EQ(Call("DoKVQ_StartSign", {doc_, std::string(""), std::string("300,680,500,760"),
                                     std::string("V"), std::int32_t{30}}),
            0);
  auto e = NextEvent(30000);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->args.size(), 5u);
  ASSERT_EQ(std::get<std::int32_t>(e->args[0]), 0);
  const std::string sign_name = Text(e->args[2]), finger_print = Text(e->args[3]);
  const std::string trajectory = Text(e->args[4]);
  ASSERT_GT(sign_name.size(), 200u);
  ASSERT_NE(trajectory.find("<ArrayOfPS"), std::string::npos);

  // The file name is native (UTF-8); the log's lines are GBK.
  const std::string log = ReadFile(module_ + reinterpret_cast<const char*>(u8"交易流程日志.txt"));
  ASSERT_FALSE(log.empty());
  EXPECT_LT(LongestBase64Run(log), 160u);
  for (const std::string& secret :
       {sign_name.substr(0, 40), finger_print.substr(0, 40), std::string("<ArrayOfPS"),
        trajectory.substr(trajectory.size() / 2, 40)}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  for (const char* line : {R"("Location":"300,680,500,760")", R"("xml":"<)", R"("SignName":"<)",
                           R"("FingerPrint":"<)", "开始解析"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

}  // namespace
}  // namespace kvq::signtest
