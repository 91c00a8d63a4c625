// The ID card and face check methods through the control's automation
// interface: every method is registered, the reads and checks arrive as
// their events with the record (UTF-8 at the boundary), the capture answers
// at once.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "control/method_registry.h"
#include "control_on_sim.h"

namespace kvq::signtest {
namespace {

class IdCardControlTest : public ControlOnSim {
 protected:
  InvokeResult Call(const char* name, std::vector<Variant> args = {}) {
    return Invoke(name, std::move(args));
  }
};

TEST_F(IdCardControlTest, EveryMethodIsRegistered) {
  for (const char* name :
       {"DoKVQ_ReadID", "DoKVQ_ReadIDEx", "DoKVQ_ReadCardUID", "DoKVQ_GetFrameWithIDInfo",
        "KVQ_StartIDCapture", "KVQ_StopIDCapture", "KVQ_UpdateIDFace", "DoKVQ_StartFace",
        "DoKVQ_StartFaceWithImg", "DoKVQ_StartFaceCompare", "DoKVQ_StartFaceCompareWithFinger"}) {
    EXPECT_TRUE(IsMethodImplemented(name)) << name;
  }
  EXPECT_TRUE(MethodRegistrationProblems().empty());
}

TEST_F(IdCardControlTest, ReadsAndChecksArriveAsTheirEvents) {
  struct Case {
    const char* method;
    std::vector<Variant> args;
    int dispid;
    int events;
  };
  const std::string photo = link_.temp().File("photo.jpg");
  WriteFile(photo, "JPEG");
  const std::vector<Case> cases = {
      {"DoKVQ_ReadID", {}, 8, 2},
      {"DoKVQ_ReadIDEx", {}, 25, 2},
      {"DoKVQ_ReadCardUID", {}, 28, 1},
      {"DoKVQ_StartFace", {}, 7, 2},
      {"DoKVQ_StartFaceWithImg", {photo}, 7, 1},
      {"DoKVQ_StartFaceCompare", {photo, std::int32_t{2}}, 17, 1},
      {"DoKVQ_StartFaceCompareWithFinger", {photo, std::int32_t{3}, std::int32_t{1}}, 17, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const InvokeResult r = Call(c.method, c.args);
    ASSERT_EQ(std::get<std::int32_t>(r.value), 0);
    for (int i = 0; i < c.events; ++i) {
      auto e = NextEvent();
      ASSERT_TRUE(e);
      EXPECT_EQ(e->dispid, c.dispid);
      ASSERT_EQ(e->args.size(), 2u);
      EXPECT_EQ(std::get<std::int32_t>(e->args[0]), 0);
      EXPECT_EQ(Text(e->args[1]).rfind(R"({"name":")", 0), 0u) << Text(e->args[1]);
    }
  }
  const std::string empty = link_.temp().File("empty.jpg");
  WriteFile(empty, "");
  EXPECT_EQ(std::get<std::int32_t>(Call("DoKVQ_StartFaceCompare", {empty, std::int32_t{2}}).value),
            -6);
  // The capture goes to the terminal's USB side, in network mode too.
  EXPECT_EQ(std::get<std::int32_t>(Call("KVQ_StartIDCapture").value), 0);
  EXPECT_EQ(std::get<std::string>(Call("KVQ_StopIDCapture").value).rfind(R"({"Base64_Face":")", 0), 0u);
  EXPECT_EQ(std::get<std::int32_t>(Call("KVQ_UpdateIDFace", {std::string(), std::string("x")}).value),
            -1);
}

}  // namespace
}  // namespace kvq::signtest
