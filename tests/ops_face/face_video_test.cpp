// The face check with a recorded video: the request, the record made of the
// answer (person texts in GBK, members in their order), the video file, and
// answers that are short, lack members or carry lengths past their end.
#include <string>
#include <tuple>

#include "common/result_codes.h"
#include "devicelink/json_message.h"
#include "devicelink/packet.h"
#include "fp_test_support.h"
#include "ops/face_compare.h"
#include "platform/fs.h"

namespace kvq::fptest {
namespace {

constexpr char kAnswer[] =
    R"({"name":"\u5F20\u4E09","sex":"M","nation":"N","addr":"A","birth":"B","id_num":"1",)"
    R"("base64_ID":"SUQ=","depart":"D","validityTime":"V","base64_Face":"Rg==","passFlag":0,)"
    R"("time":"T","score":"88"})";

// marker, J, the JSON, marker, the video's length, the video.
std::string VideoPayload(const std::string& json, const std::string& video) {
  std::string p(1, '\x01');
  auto put32 = [&p](std::size_t n) {
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  };
  put32(json.size());
  p += json + '\x02';
  put32(video.size());
  return p + video;
}

class FaceVideoTest : public FingerprintTest {
 protected:
  void Answer(std::string payload) {
    link_.sim().SetHandler(tag::kFaceWithVideo, [payload](const sim::Request& q,
                                                          sim::Responder& a) {
      a.SendUnchecked(q.tag, payload, sim::SendOptions{.flow_ack = true});
    });
  }
  std::optional<Answers::Answer> Run(const std::string& video_path) {
    if (Start(ops::MakeStartFaceWithVideo(link_.session(), video_path)) != kOk) return {};
    auto got = answers_.Wait();
    EXPECT_TRUE(WorkersEnded());
    return got;
  }
};

TEST_P(FaceVideoTest, TheSimulatorsCheckGivesTheRecordAndTheVideo) {
  const std::string video = link_.temp().File("check.mp4");
  auto got = Run(video);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->code, kOk);
  const std::string request = Sent(tag::kFaceWithVideo).at(0);
  EXPECT_EQ(request.rfind(R"({"Year":)", 0), 0u);
  EXPECT_NE(request.find(R"(,"Second":)"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 10), R"(,"type":0})");
  // The person's texts in GBK, the members in the record's order.
  EXPECT_EQ(got->Text(0).rfind(R"({"name":"张三","sex":"男","nation":"汉","addr":")", 0), 0u);
  JsonMessage record;
  ASSERT_TRUE(record.Parse(got->Text(0)));
  EXPECT_EQ(record.GetInt("passFlag"), 0);
  EXPECT_EQ(record.GetString("score"), "92");
  const std::string bytes = ReadFile(video);
  EXPECT_EQ(bytes.size(), 80u * 1024);
  EXPECT_EQ(bytes.substr(4, 4), "ftyp");
}

TEST_P(FaceVideoTest, TheVideoIsWhatFollowsTheJson) {
  // A payload of 5000 bytes holding J bytes of JSON: 4990 - J bytes of video.
  std::string json = kAnswer;
  const std::size_t video_size = 5000 - 10 - json.size();
  const std::string payload = VideoPayload(json, std::string(video_size, 'v'));
  ASSERT_EQ(payload.size(), 5000u);
  Answer(payload);
  const std::string video = link_.temp().File("v.mp4");
  auto got = Run(video);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  EXPECT_EQ(ReadFile(video), std::string(video_size, 'v'));
  EXPECT_EQ(got->Text(0),
            R"({"name":"张三","sex":"M","nation":"N","addr":"A","birth":"B","id_num":"1",)"
            R"("depart":"D","validityTime":"V","base64_ID":"SUQ=","base64_Face":"Rg==",)"
            R"("passFlag":0,"time":"T","score":"88"})");

  // "fpdata" leads the record when the answer has it.
  json = std::string(kAnswer);
  json.insert(1, R"("fpdata":"RlA=",)");
  Answer(VideoPayload(json, "v"));
  got = Run(video);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Text(0).rfind(R"({"fpdata":"RlA=","name":)", 0), 0u);
}

TEST_P(FaceVideoTest, BadAnswersAndAnUnwritableVideo) {
  std::string no_score = kAnswer;
  no_score.replace(no_score.find(R"(,"score":"88")"), 13, "");
  std::string past_end = VideoPayload(kAnswer, "video");
  past_end[4] = '\x7F';  // J far beyond the payload
  const std::tuple<const char*, std::string, int> rows[] = {
      {"member missing", VideoPayload(no_score, "video"), kErrProtocol},
      {"not JSON", VideoPayload("{nope", "video"), kErrProtocol},
      {"J past the end", past_end, kErrBadData},
      {"shorter than its heads", std::string("\x01\x00\x00", 3), kErrBadData},
  };
  const std::string video = link_.temp().File("v.mp4");
  for (const auto& [name, payload, code] : rows) {
    SCOPED_TRACE(name);
    Answer(payload);
    auto got = Run(video);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, code);
    EXPECT_TRUE(got->result.texts.empty());
    EXPECT_FALSE(plat::FileExists(video));
  }
  Answer(VideoPayload(kAnswer, "video"));
  auto got = Run("");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrLocalFile);
}

// The request goes on the USB link, which the network mode leaves closed:
// there the start fails with -4 and nothing reaches either side.
class FaceVideoNetworkTest : public FaceVideoTest {};

TEST_P(FaceVideoNetworkTest, RefusesTheRequestWithMinusFour) {
  EXPECT_EQ(Start(ops::MakeStartFaceWithVideo(link_.session(), link_.temp().File("v.mp4"))),
            kErrSend);
  EXPECT_EQ(link_.sim().RequestCount(tag::kFaceWithVideo), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, FaceVideoTest, ::testing::Values(sim::Transport::kHid),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(NetworkMode, FaceVideoNetworkTest, ::testing::Values(sim::Transport::kTcp),
                         TransportName);

}  // namespace
}  // namespace kvq::fptest
