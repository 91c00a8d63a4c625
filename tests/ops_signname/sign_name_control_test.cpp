// The name, template and customer-edition signing methods through the
// control's interface: each event with its values, one event per
// customer-edition reply (1 while "doing"), failures with empty texts, and
// the edit command's synchronous result.
#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "common/result_codes.h"
#include "control/method_registry.h"
#include "devicelink/packet.h"
#include "platform/text.h"
#include "sign_control_support.h"

namespace kvq::signtest {
namespace {

// Calls the signing methods by name through the control and reads the outcome from its events. A
// return of 0 only says the work was started; the result comes later as an event whose first
// argument is the code, so each test calls first and takes events with NextEvent afterwards. The
// simulated terminal's handler decides the reply and has to be set before the call it is meant
// for. NoEventOnceWorkersEnd closes the longer tests, to show that nothing follows the events
// already taken.
class SignNameControlTest : public SignControlTest {
 protected:
  // The first argument must exist and hold an int32: std::get throws std::bad_variant_access for
  // any other type.
  std::int32_t Code(const Event& e) { return std::get<std::int32_t>(e.args[0]); }
};

TEST_F(SignNameControlTest, EveryMethodOfTheFamilyIsRegistered) {
  for (const char* name : {"DoKVQ_SignName", "DoKVQ_SignNameEx", "DoKVQ_SignNameEx1",
                           "DoKVQ_KeyWordTemplateSign", "DoRMTA_StartSign", "RMTA_EditStartSign"})
    EXPECT_TRUE(IsMethodImplemented(name)) << name;
}

TEST_F(SignNameControlTest, NameSigningEvents) {
  const std::string xml = link_.temp().File("n.xml"), pic = link_.temp().File("n.png");
  ASSERT_EQ(Call("DoKVQ_SignName", {xml, pic, plat::GbkToUtf8("请签名")}), 0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 3);  // OnAfterKVQ_SignName
  ASSERT_EQ(e->args.size(), 1u);
  EXPECT_EQ(Code(*e), 0);
  // A PNG file starts with one non-letter byte, so its letters are at offsets 1 to 3.
  EXPECT_EQ(ReadFile(pic).substr(1, 3), "PNG");

  // An empty picture path is refused in the return value. No event is taken for it, so the next
  // one read has to belong to the valid call below.
  ASSERT_EQ(Call("DoKVQ_SignNameEx", {xml, std::string(""), std::int32_t{3}, std::int32_t{2}}),
            kErrInvalidArg);
  ASSERT_EQ(Call("DoKVQ_SignNameEx", {xml, pic, std::int32_t{3}, std::int32_t{2}}), 0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 31);  // OnAfterKVQ_SignNameEx
  EXPECT_EQ(Code(*e), 0);

  ASSERT_EQ(Call("DoKVQ_SignNameEx1", {std::int32_t{3}, std::int32_t{2}}), 0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 40);  // OnAfterKVQ_SignNameEx1
  ASSERT_EQ(e->args.size(), 3u);
  EXPECT_EQ(Code(*e), 0);
  EXPECT_FALSE(Text(e->args[1]).empty());
  EXPECT_NE(Text(e->args[2]).find("<ArrayOfPS"), std::string::npos);

  // This handler replaces the default answer from here on, so it comes after the calls that need a
  // real signature.
  link_.sim().SetHandler(tag::kSignName,
                         [](const sim::Request&, sim::Responder& a) { a.SendStop(); });
  ASSERT_EQ(Call("DoKVQ_SignNameEx1", {std::int32_t{3}, std::int32_t{2}}), 0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(Code(*e), kErrStop);
  EXPECT_EQ(Text(e->args[1]), "");
  EXPECT_TRUE(NoEventOnceWorkersEnd());
}

TEST_F(SignNameControlTest, TemplateAndCustomerEditionEvents) {
  // The event's order is not the order of the JSON: document, SignName, FingerPrint, then xml. The
  // document part arrives as raw bytes and is handed on in Base64, so "PDF" becomes "UERG".
  link_.sim().SetHandler(tag::kKeyWordTemplateSign, [](const sim::Request&, sim::Responder& a) {
    a.SendSplitReply(tag::kKeyWordTemplateSign, "PDF",
                     R"({"xml":"<x/>","SignName":"U04=","FingerPrint":"RlA="})");
  });
  // In a raw string the backslashes are real characters, so this template is valid JSON only once
  // they have been removed.
  ASSERT_EQ(Call("DoKVQ_KeyWordTemplateSign",
                 {std::string(R"({\"a\":1})"), std::string("U1RBTVA="), std::int32_t{30}}),
            0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 32);  // OnAfterKVQ_KeyWordTemplateSign
  ASSERT_EQ(e->args.size(), 5u);
  EXPECT_EQ(Text(e->args[1]), "UERG");
  EXPECT_EQ(Text(e->args[2]), "U04=");
  EXPECT_EQ(Text(e->args[3]), "RlA=");
  EXPECT_EQ(Text(e->args[4]), "<x/>");

  // One request gets three replies. "doing" marks an intermediate result and gives code 1; the
  // empty OperationStr ends the series with code 0.
  link_.sim().SetHandler(tag::kSign, [](const sim::Request&, sim::Responder& a) {
    a.SendSplitReply(tag::kSign, "A", R"({"OperationStr":"doing","SignName":"MQ=="})");
    a.SendSplitReply(tag::kSign, "B", R"({"OperationStr":"doing","SignName":"Mg=="})");
    a.SendSplitReply(tag::kSign, "C", R"({"OperationStr":"","SignName":"Mw==","photo":"UA=="})");
  });
  ASSERT_EQ(Call("DoRMTA_StartSign", {doc_, std::int32_t{1}, std::string("1,1,9,9"),
                                      std::int32_t{1}, std::int32_t{0}, std::int32_t{30}}),
            0);
  const std::pair<int, const char*> expected[] = {{1, "MQ=="}, {1, "Mg=="}, {0, "Mw=="}};
  for (const auto& [code, picture] : expected) {
    e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dispid, 43);  // OnAfterRMTA_StartSign
    ASSERT_EQ(e->args.size(), 6u);
    EXPECT_EQ(Code(*e), code);
    EXPECT_EQ(Text(e->args[2]), picture);
  }
  // Here e is still the last event of the loop, the only one whose reply carried a photo; the loop
  // has already checked that it has six arguments.
  EXPECT_EQ(Text(e->args[5]), "UA==");
  EXPECT_TRUE(NoEventOnceWorkersEnd());
}

TEST_F(SignNameControlTest, EditCommandNeedsTheTerminalOnUsb) {
  // The terminal goes away, its USB side with it.
  link_.sim().Stop();
  // The failure is the return value itself, so no event is awaited.
  EXPECT_EQ(Call("RMTA_EditStartSign", {std::int32_t{1}}), kErrUnreachable);
}

}  // namespace
}  // namespace kvq::signtest
