// The terminal camera's methods through the control's automation interface:
// every method is registered, the frames, the recording and the remote video
// arrive as their events, the capture pair answers at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "control/method_registry.h"
#include "control_on_sim.h"

namespace kvq::signtest {
namespace {

class CameraControlTest : public ControlOnSim {
 protected:
  std::int32_t Code(const char* name, std::vector<Variant> args = {}) {
    return std::get<std::int32_t>(Invoke(name, std::move(args)).value);
  }
};

TEST_F(CameraControlTest, EveryMethodIsRegistered) {
  for (const char* name :
       {"KVQ_GetFrame", "KVQ_GetFrameEx", "DoKVQ_GetFrameWithIndex", "DoKVQ_GetLiveFrame",
        "KVQ_StartGetFrame", "KVQ_StopGetFrame", "DoKVQ_StartVideoRec", "DoKVQ_StartRemoteVideo",
        "KVQ_SetIsAutoCut"}) {
    EXPECT_TRUE(IsMethodImplemented(name)) << name;
  }
  EXPECT_TRUE(MethodRegistrationProblems().empty());
}

TEST_F(CameraControlTest, OperationsArriveAsTheirEvents) {
  struct Case {
    const char* method;
    std::vector<Variant> args;
    int dispid;
    std::size_t texts;
  };
  // Over the network link the frame file's first character names the camera.
  const std::string frame = link_.temp().File("frame.jpg");
  const std::string video = link_.temp().File("rec.avi");
  const std::vector<Case> cases = {
      {"KVQ_GetFrame", {"1" + frame}, 10, 0},
      {"KVQ_GetFrameEx", {"1" + frame}, 39, 0},
      {"DoKVQ_GetFrameWithIndex", {std::int32_t{1}}, 16, 1},
      {"DoKVQ_GetLiveFrame", {}, 46, 1},
      {"DoKVQ_StartVideoRec", {video}, 15, 1},
      {"DoKVQ_StartRemoteVideo", {}, 14, 2},
  };
  ASSERT_EQ(Code("KVQ_SetIsAutoCut", {std::int32_t{1}}), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    ASSERT_EQ(Code(c.method, c.args), 0);
    auto e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dispid, c.dispid);
    ASSERT_EQ(e->args.size(), 1 + c.texts);
    EXPECT_EQ(std::get<std::int32_t>(e->args[0]), 0);
    for (std::size_t i = 1; i <= c.texts; ++i) EXPECT_FALSE(Text(e->args[i]).empty()) << i;
  }
  EXPECT_GT(ReadFile(frame).size(), 1000u);
  EXPECT_GT(ReadFile(video).size(), 1000u);

  EXPECT_EQ(Code("KVQ_GetFrame", {std::string()}), -1);
  EXPECT_EQ(Code("DoKVQ_StartVideoRec", {std::string()}), -1);
  EXPECT_TRUE(NoEvents());

  ASSERT_EQ(Code("KVQ_StartGetFrame"), 0);
  EXPECT_FALSE(std::get<std::string>(Invoke("KVQ_StopGetFrame").value).empty());
}

// A failed operation's event carries the code and an empty text.
TEST_F(CameraControlTest, FailedFrameFiresItsEventWithTheCodeAndNoText) {
  link_.sim().SetHandler(tag::kGetFrame, [](const sim::Request&, sim::Responder& a) {
    a.SendRefusal();
  });
  ASSERT_EQ(Code("DoKVQ_GetFrameWithIndex", {std::int32_t{0}}), 0);
  auto e = NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->dispid, 16);
  EXPECT_EQ(std::get<std::int32_t>(e->args[0]), -2);
  EXPECT_EQ(Text(e->args[1]), "");
}

}  // namespace
}  // namespace kvq::signtest
