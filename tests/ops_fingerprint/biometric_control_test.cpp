// The fingerprint and face comparison methods through the control's
// automation interface: the DoKVQ_ methods return at once and each answer
// arrives as its event on the host's thread, with values only when the code is
// 0; KVQ_FPCompare and DoKVQ_ImageCompare answer at once.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/result_codes.h"
#include "control/method_registry.h"
#include "control_on_sim.h"
#include "devicelink/packet.h"

namespace kvq::signtest {
namespace {

class FingerprintControlTest : public ControlOnSim {
 protected:
  // Calls by name, as a host does. A result that is not a 32-bit integer becomes -100, a value
  // none of the tests expects, so a wrong result type fails the comparison instead of throwing
  // from std::get.
  std::int32_t Call(const char* name, std::vector<Variant> args) {
    const InvokeResult r = Invoke(name, std::move(args));
    return std::holds_alternative<std::int32_t>(r.value) ? std::get<std::int32_t>(r.value) : -100;
  }
};

// Does for an event argument what Call does for a return value, with the same -100 for a wrong
// type.
std::int32_t Long(const Variant& v) {
  return std::holds_alternative<std::int32_t>(v) ? std::get<std::int32_t>(v) : -100;
}

// Checks the names against the method registry without calling them, and then that the registry
// itself reports no problems.
TEST_F(FingerprintControlTest, EveryMethodIsRegistered) {
  for (const char* name : {"DoKVQ_ReadFingerprint", "DoKVQ_ReadFingerprintEx", "KVQ_FPCompare",
                           "DoKVQ_FPOperation", "DoKVQ_FingerFeatureOneToNCompare", "SetScore",
                           "DoKVQ_ImageCompare", "DoKVQ_FaceFeatureOneToNCompare",
                           "DoKVQ_GetFrameWithFeature", "DoKVQ_StartFaceWithVideo"}) {
    EXPECT_TRUE(IsMethodImplemented(name)) << name;
  }
  EXPECT_TRUE(MethodRegistrationProblems().empty());
}

// Each start returns 0 at once, and the outcome is read from the next event. The event's number
// tells which method answered, and its first argument is the code.
TEST_F(FingerprintControlTest, EventsCarryTheirValuesOnlyOnSuccess) {
  const std::string file = link_.temp().File("fp.png");
  ASSERT_EQ(Call("DoKVQ_ReadFingerprint", {std::int32_t{10}, file}), 0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 2);
  EXPECT_EQ(e->args, std::vector<Variant>{std::int32_t{0}});
  // A PNG file begins with a non-ASCII byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(ReadFile(file).substr(1, 3), "PNG");

  // One call gives two events here. The "doing" answer is reported as a success and keeps the read
  // going, and the stop that follows ends it with an error.
  link_.sim().SetHandler(tag::kFingerprint, [](const sim::Request& q, sim::Responder& a) {
    a.SendChecked(q.tag, R"({"FingerFeature":"RkU=","Fingerprint_Base64":"UE5H",)"
                         R"("FingerQuality":77,"OperationStr":"doing"})");
    a.SendStop();
  });
  ASSERT_EQ(Call("DoKVQ_ReadFingerprintEx", {std::int32_t{10}}), 0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 24);
  EXPECT_EQ(e->args, (std::vector<Variant>{std::int32_t{0}, std::string("RkU="),
                                           std::string("UE5H"), std::int32_t{77}}));
  e = NextEvent();
  ASSERT_TRUE(e);
  // The failing event keeps its four arguments, with empty strings and 0 in place of the values.
  // Nothing from the earlier successful answer is carried over.
  EXPECT_EQ(e->args, (std::vector<Variant>{std::int32_t{kErrStop}, std::string(),
                                           std::string(), std::int32_t{0}}));

  link_.sim().SetHandler(tag::kFpOperation, [](const sim::Request& q, sim::Responder& a) {
    // The u8 prefix fixes the bytes as UTF-8. The cast is needed where the language gives such
    // literals the type char8_t.
    a.SendChecked(q.tag, reinterpret_cast<const char*>(u8"完成"));
  });
  // Type 1 may be started with an empty name and number; type 0 may not.
  ASSERT_EQ(Call("DoKVQ_FPOperation", {std::int32_t{1}, std::string(), std::string(),
                                       std::int32_t{10}}),
            0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 13);
  ASSERT_EQ(e->args.size(), 2u);
  EXPECT_EQ(Long(e->args[0]), 0);
  // The host receives the text as the automation boundary gives it (UTF-8).
  EXPECT_EQ(Text(e->args[1]), reinterpret_cast<const char*>(u8"完成"));

  // No stored finger matches this feature. A search without a result is an error code with three
  // empty strings, not a success with empty values.
  ASSERT_EQ(Call("DoKVQ_FingerFeatureOneToNCompare", {std::string("RkU=")}), 0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 44);
  EXPECT_EQ(e->args, (std::vector<Variant>{std::int32_t{kErrProtocol}, std::string(),
                                           std::string(), std::string()}));
}

// Bad arguments are answered by the return value alone: a timeout of 0, an empty path, an
// operation type of 2, an empty feature, an empty first fingerprint. The queue is checked once at
// the end for all of them.
TEST_F(FingerprintControlTest, RefusedStartsFireNothing) {
  EXPECT_EQ(Call("DoKVQ_ReadFingerprint", {std::int32_t{0}, std::string("x.png")}), -1);
  EXPECT_EQ(Call("DoKVQ_ReadFingerprint", {std::int32_t{10}, std::string()}), -1);
  EXPECT_EQ(Call("DoKVQ_FPOperation", {std::int32_t{2}, std::string("n"), std::string("1"),
                                       std::int32_t{10}}),
            -1);
  EXPECT_EQ(Call("DoKVQ_FingerFeatureOneToNCompare", {std::string()}), -1);
  EXPECT_EQ(Call("KVQ_FPCompare", {std::int32_t{0}, std::string(), std::string("b")}), -1);
  // This one is accepted: two equal fingerprints match. It still fires no event, because the
  // comparison answers through its return value.
  EXPECT_EQ(Call("KVQ_FPCompare", {std::int32_t{0}, std::string("b"), std::string("b")}), 0);
  EXPECT_TRUE(NoEvents());
}

TEST_F(FingerprintControlTest, FaceMethods) {
  ASSERT_EQ(Call("DoKVQ_GetFrameWithFeature", {}), 0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 45);
  ASSERT_EQ(e->args.size(), 3u);
  EXPECT_EQ(Long(e->args[0]), 0);
  // The feature is kept and handed to the search below, so the search looks for a face the
  // terminal has just delivered.
  const std::string feature = Text(e->args[2]);
  EXPECT_FALSE(Text(e->args[1]).empty() || feature.empty());

  ASSERT_EQ(Call("DoKVQ_FaceFeatureOneToNCompare", {feature}), 0);
  e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 42);
  ASSERT_EQ(e->args.size(), 4u);
  // The last argument names the entry that was found.
  EXPECT_EQ(Text(e->args[3]), "0001");

  // The face check with video writes on the USB link, which the network
  // mode leaves closed: -4 and no event.
  const std::string video = link_.temp().File("v.mp4");
  EXPECT_EQ(Call("DoKVQ_StartFaceWithVideo", {video}), -4);
  EXPECT_TRUE(NoEvents());

  // The comparison answers through its return value; its event never fires.
  const std::string photo = link_.temp().File("p.jpg");
  // The content need not be a real picture. The comparison is given the same file twice and has to
  // report a match.
  WriteFile(photo, "JPEG bytes");
  // The return value is not looked at; the effect is checked in the session's settings instead.
  Call("SetScore", {std::int32_t{90}});
  EXPECT_EQ(ctrl_->session()->settings().score, 90);
  EXPECT_EQ(Call("DoKVQ_ImageCompare", {photo, photo}), 0);
  // A missing second picture is an argument error, again without an event.
  EXPECT_EQ(Call("DoKVQ_ImageCompare", {photo, std::string()}), -1);
  EXPECT_TRUE(NoEvents());
}

}  // namespace
}  // namespace kvq::signtest
