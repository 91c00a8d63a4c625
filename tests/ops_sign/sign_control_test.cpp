// The signing methods through the control's automation interface: each
// DoKVQ_ method returns 0 and its outcome arrives as its OnAfterKVQ_ event on
// the host's thread; a cancelled signing fires nothing.
#include <gtest/gtest.h>

#include <string>

#include "common/result_codes.h"
#include "control/method_registry.h"
#include "sign_control_support.h"
#include "test_support/wait.h"

namespace kvq::signtest {
namespace {

// Methods are looked up by string, so the compiler cannot notice a missing one. EXPECT lets the
// loop go on and name every gap.
TEST_F(SignControlTest, EveryMethodOfTheFamilyIsRegistered) {
  for (const char* name :
       {"DoKVQ_StartSign", "DoKVQ_ClickSign", "DoKVQ_StartSignWithRec", "DoKVQ_StartSignEx",
        "DoKVQ_StartSignEx1", "DoKVQ_StartSignEx2", "DoKVQ_StartSignEx4", "DoKVQ_KeyWordSign",
        "DoKVQ_KeyWordSignEx1", "DoKVQ_SelectSign", "DoKVQ_PDFConfirm", "KVQ_ShowPDF",
        "KVQ_PDFSubmit", "SetSignImgType", "KVQ_SetSignImgType", "KVQ_SetSignWidth",
        "KVQ_SetLineWidth", "KVQ_SetSignBoard", "KVQ_SetAllSignPeople", "KVQ_SetSignOption",
        "SetSnap", "SetSign"}) {
    EXPECT_TRUE(IsMethodImplemented(name)) << name;
  }
}

TEST_F(SignControlTest, SigningEventsCarryTheirTexts) {
  link_.sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) {
    // The document is sent raw and reaches the event as Base64: the 6 bytes of "SIGNED" become the
    // 8 characters "U0lHTkVE". The JSON fields are expected unchanged.
    a.SendSplitReply(tag::kSign, "SIGNED",
                     R"({"xml":"<x/>","SignName":"U04=","FingerPrint":"RlA=","data":"D"})");
  });
  // Call gives -100 when the method returns no 32-bit integer, so 0 here is a real result.
  ASSERT_EQ(Call("DoKVQ_StartSign", {doc_, std::string(""), std::string("L"), std::string("V"),
                                     std::int32_t{20}}),
            0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 5);  // OnAfterKVQ_StartSign
  ASSERT_EQ(e->args.size(), 5u);
  EXPECT_EQ(std::get<std::int32_t>(e->args[0]), 0);
  EXPECT_EQ(Text(e->args[1]), "U0lHTkVE");
  EXPECT_EQ(Text(e->args[2]), "U04=");
  EXPECT_EQ(Text(e->args[3]), "RlA=");
  EXPECT_EQ(Text(e->args[4]), "<x/>");

  ASSERT_EQ(Call("DoKVQ_StartSignEx2", {doc_, std::string("L"), std::int32_t{20}}), 0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 41);  // OnAfterKVQ_StartSignEx2
  // This event has a shorter layout: the code, the document and the JSON's "data" field.
  ASSERT_EQ(e->args.size(), 3u);
  EXPECT_EQ(Text(e->args[1]), "U0lHTkVE");
  EXPECT_EQ(Text(e->args[2]), "D");

  // The same kSign handler answers this request too; only the event's id is checked.
  ASSERT_EQ(Call("DoKVQ_SelectSign", {doc_, std::int32_t{20}, std::string(""), std::string("")}),
            0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 38);  // OnAfterKVQ_SelectSign
}

TEST_F(SignControlTest, FailureFiresTheCodeWithEmptyTextsAndCancelFiresNothing) {
  link_.sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) { a.SendRefusal(); });
  ASSERT_EQ(Call("DoKVQ_ClickSign", {doc_, std::string("L"), std::string("0,0,5,5"),
                                     std::int32_t{20}}),
            0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 29);  // OnAfterKVQ_ClickSign
  EXPECT_EQ(std::get<std::int32_t>(e->args[0]), kErrRefused);
  // Index 0 holds the code. Text turns a non-string into "<not text>", so this also checks that
  // the remaining arguments are strings.
  for (std::size_t i = 1; i < e->args.size(); ++i) EXPECT_EQ(Text(e->args[i]), "");

  // The terminal holds its answer until the customer proceeds, which keeps the confirmation
  // pending for as long as the test needs.
  link_.sim().SetHandler(tag::kPdfConfirm, [](const sim::Request& q, sim::Responder& a) {
    if (a.WaitForCustomer(sim::kWaitForever).proceeded()) a.SendTag(q.tag);
  });
  ASSERT_EQ(Call("DoKVQ_PDFConfirm", {doc_, std::int32_t{20}}), 0);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  // Both waits come before Cancel: the request must have reached the terminal and the session must
  // be reading, so that the cancel meets an operation in progress.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ctrl_->session()->IsReading(); }));
  EXPECT_EQ(ctrl_->session()->Cancel(), kOk);
  EXPECT_TRUE(NoEventOnceWorkersEnd());

  // Invalid arguments: the method's result, no event.
  EXPECT_EQ(Call("DoKVQ_PDFConfirm", {doc_, std::int32_t{0}}), kErrInvalidArg);
  // The waiting handler is still installed, so this confirmation completes only after
  // ReleaseCustomer, which is called once the customer is known to be waiting.
  EXPECT_EQ(Call("DoKVQ_PDFConfirm", {doc_, std::int32_t{20}}), 0);
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  link_.sim().ReleaseCustomer();
  // An event left by the cancelled or the rejected call would be taken first here and would not
  // carry code 0.
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 1);  // OnAfterKVQ_PDFConfirm
  EXPECT_EQ(std::get<std::int32_t>(e->args[0]), 0);
  EXPECT_TRUE(NoEventOnceWorkersEnd());
}

}  // namespace
}  // namespace kvq::signtest
