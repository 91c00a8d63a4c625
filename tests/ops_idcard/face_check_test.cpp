// The face checks: the request of each method (member order, the photo, the
// pass score), the face record and its key order, one completion per answer,
// and the refusals before anything is sent.
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "idcard_test_support.h"
#include "ops/face_check.h"
#include "ops/face_compare.h"

namespace kvq::idtest {
namespace {

using FaceCheckTest = fptest::FingerprintTest;

// The order is part of what is tested: the record checks below compare this list with a record's
// keys, so sorting or regrouping it would make them fail.
const std::vector<std::string> kFaceKeys = {
    "name",       "sex",  "nation", "birth",  "addr", "id_num",    "depart",
    "fpdata",     "base64_ID", "validityTime", "base64_Face", "passFlag", "time",
    "score",      "base64_cut", "face", "finger", "sign", "xml", "faceState",
    "base64_FaceFeature"};

// The request without its time members, which change.
std::string WithoutTime(const std::string& request) {
  // Cuts everything before "Status" and puts the opening brace back, so
  // {"Year":...,"Status":0,...} becomes {"Status":0,...}. This works only while the time members
  // come before "Status". A request without that member is returned whole.
  const std::string from = "\"Status\"";
  const std::size_t at = request.find(from);
  return at == std::string::npos ? request : "{" + request.substr(at);
}

TEST_P(FaceCheckTest, EachMethodSendsItsRequest) {
  const std::string photo = link_.temp().File("photo.jpg");
  fptest::WriteFile(photo, "JPEGDATA");
  const std::string empty = link_.temp().File("empty.jpg");
  fptest::WriteFile(empty, "");
  // The score is kept in the session, so this one call puts 90 into all four requests.
  ops::SetScore(*link_.session(), 90);
  struct Case {
    AsyncOp op;
    std::string request;
  };
  // Stops right after "fpcompare": so that each case supplies the value itself: 1 only for the
  // last, which passes 1 as its extra argument.
  const std::string head = R"({"Status":0,"score":90,"fpcompare":)";
  std::vector<Case> cases;
  cases.push_back({ops::MakeStartFace(link_.session()),
                   head + R"(0,"Name":"","UIType":0,"degree":0,"type":0})"});
  // The eight bytes JPEGDATA become SlBFR0RBVEE= in base64. They are no real picture, so the
  // request carries the file's bytes as they are.
  cases.push_back({ops::MakeStartFaceWithImg(link_.session(), photo),
                   head + R"(0,"Name":"","UIType":0,"degree":0,"type":1,"face":"SlBFR0RBVEE="})"});
  // With type 1 an empty photo still goes out, as an empty "face"; types 2 and 3 are refused in
  // the next test.
  cases.push_back({ops::MakeStartFaceCompare(link_.session(), empty, 1),
                   head + R"(0,"Name":"","UIType":0,"degree":0,"type":1,"face":""})"});
  cases.push_back({ops::MakeStartFaceCompare(link_.session(), photo, 3, 1),
                   head + R"(1,"Name":"","UIType":0,"degree":0,"type":3,"face":"SlBFR0RBVEE="})"});
  // The reference is not const because each operation is moved out. Waiting for the workers lets
  // one check finish before the next starts, and back() is needed because the simulator's request
  // list grows over the cases.
  for (Case& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_EQ(Start(std::move(c.op)), kOk);
    ASSERT_TRUE(WorkersEnded());
    const std::vector<std::string> sent = Sent(tag::kFace);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(WithoutTime(sent.back()), c.request);
    JsonMessage j;
    ASSERT_TRUE(j.Parse(sent.back()));
    EXPECT_GT(j.GetInt("Year"), 2000);
    // Searching backwards from position 0 can match only at the start, so this checks that "Year"
    // is the first member.
    EXPECT_EQ(sent.back().rfind(R"({"Year":)", 0), 0u);
  }
}

// A comparison without a readable photo is refused before the request goes
// out; the pass score is 80 until set.
TEST_P(FaceCheckTest, ComparisonWithoutPhotoIsRefusedAndTheScoreDefaultsTo80) {
  const std::string empty = link_.temp().File("empty.jpg");
  fptest::WriteFile(empty, "");
  EXPECT_EQ(Start(ops::MakeStartFaceCompare(link_.session(), empty, 2)), kErrLocalFile);
  EXPECT_EQ(Start(ops::MakeStartFaceCompare(link_.session(), link_.temp().File("none.jpg"), 3)),
            kErrLocalFile);
  EXPECT_TRUE(Sent(tag::kFace).empty());
  // The camera status must go back to 0 below, or the last start would be refused over USB HID
  // too.
  link_.sim().UpdateInfo([](sim::TerminalInfo& i) { i.CameraStatus = 1; });
  if (GetParam() == sim::Transport::kHid) {  // only the USB link check reports the camera
    EXPECT_EQ(Start(ops::MakeStartFace(link_.session())), kErrProtocol);
    EXPECT_TRUE(Sent(tag::kFace).empty());
  }
  link_.sim().UpdateInfo([](sim::TerminalInfo& i) { i.CameraStatus = 0; });
  // The refusals came back as the result of Start; none of them also produced a completion.
  EXPECT_EQ(answers_.count(), 0u);
  ASSERT_EQ(Start(ops::MakeStartFace(link_.session())), kOk);
  ASSERT_TRUE(answers_.Wait() && answers_.Wait());
  EXPECT_NE(Sent(tag::kFace).back().find(R"("score":80,)"), std::string::npos);
}

// The simulator's check without a photo: the card first ("doing"), then the
// check; both are whole face records.
TEST_P(FaceCheckTest, EveryAnswerIsAWholeFaceRecord) {
  ASSERT_EQ(Start(ops::MakeStartFace(link_.session())), kOk);
  auto card = answers_.Wait();
  auto check = answers_.Wait();
  ASSERT_TRUE(card && check);
  ASSERT_EQ(card->code, kOk);
  ASSERT_EQ(check->code, kOk);
  ASSERT_TRUE(WorkersEnded());
  // Counted only after the workers have ended, so a late third completion would be noticed.
  EXPECT_EQ(answers_.count(), 2u);
  auto first = Members(card->Text(0));
  auto second = Members(check->Text(0));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(HasKeysThenPictures(Keys(*first), kFaceKeys));
  EXPECT_TRUE(HasKeysThenPictures(Keys(*second), kFaceKeys));
  EXPECT_EQ(Value(*first, "passFlag"), "-1");  // the card answer has none
  EXPECT_EQ(Value(*first, "faceState"), "-1");
  EXPECT_EQ(Value(*second, "passFlag"), "0");
  // No score was set in this test, so the default of 80 is the lower bound.
  EXPECT_GE(std::stoi(Value(*second, "score")), 80);
  EXPECT_EQ(Value(*first, "id_num"), Value(*second, "id_num"));
  EXPECT_FALSE(Value(*second, "base64_Face").empty());
  EXPECT_NE(link_.LogText().find("PC合成"), std::string::npos);
}

// The terminal's finished front is used as it is: the log says so.
TEST_P(FaceCheckTest, FinishedFrontIsNotedAndTheRecordStaysWhole) {
  // The picture decodes to the text "not a jpeg", yet the read must still succeed with every key
  // present. There is no passFlag in the answer, hence the -1 below.
  AnswerWith(tag::kFace, R"({"operationStr":"end","idCardBase64":"bm90IGEganBlZw==","score":"91"})");
  ASSERT_EQ(Start(ops::MakeStartFace(link_.session())), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  auto record = Members(got->Text(0));
  ASSERT_TRUE(record);
  EXPECT_TRUE(HasKeysThenPictures(Keys(*record), kFaceKeys));
  EXPECT_EQ(Value(*record, "score"), "91");
  EXPECT_EQ(Value(*record, "passFlag"), "-1");
  EXPECT_NE(link_.LogText().find("安卓合成"), std::string::npos);
}

TEST_P(FaceCheckTest, FailuresAndCancel) {
  // Valid JSON, but an array instead of an object: one completion with an error code and no texts.
  AnswerWith(tag::kFace, "[]");
  ASSERT_EQ(Start(ops::MakeStartFace(link_.session())), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrProtocol);
  EXPECT_TRUE(got->result.texts.empty());

  // Removes the fixed answer so that the simulator's own check runs and can be held waiting.
  link_.sim().ResetHandler(tag::kFace);
  link_.sim().SetCustomerDelay(sim::kWaitForever);
  ASSERT_EQ(Start(ops::MakeStartFace(link_.session())), kOk);
  // Cancelling before the terminal waits would not test a check in progress.
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  ASSERT_TRUE(WorkersEnded());
  // The one completion is the failure from the first half; taking it with Wait does not lower the
  // count, so the cancelled check added none.
  EXPECT_EQ(answers_.count(), 1u);
}

// Runs each test once per link; the fixture reads the parameter when it opens its simulated
// terminal.
INSTANTIATE_TEST_SUITE_P(Links, FaceCheckTest,
                         testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::idtest
