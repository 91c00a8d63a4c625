// Comparing two pictures the host supplies (paths, Base64 data, URLs; the
// temporary pictures never stay behind) and the search of a face feature.
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "common/base64.h"
#include "common/result_codes.h"
#include "devicelink/packet.h"
#include "devicelink/json_message.h"
#include "fp_test_support.h"
#include "local_server.h"
#include "ops/face_compare.h"
#include "test_support/temp_dir.h"

namespace kvq::fptest {
namespace {

namespace fs = std::filesystem;

// Pictures of this size are sent as Base64 of 1025 characters and more.
std::string Photo(char seed, std::size_t n = 900) {
  // The fixed head comes first and the loop fills up to n bytes, so an n below 4 still gives the
  // four head bytes. Different seeds give pictures that differ in each byte after the head, which
  // is how two people are told from one.
  std::string p = "\xFF\xD8\xFF\xE0";
  for (std::size_t i = 0; p.size() < n; ++i) p.push_back(static_cast<char>(seed + i * 7));
  return p;
}

class FaceCompareTest : public FingerprintTest {
 protected:
  // Both pictures lie in the link's own folder, away from the public folder that
  // NoTemporaryPicture looks at, so they never count as leftovers.
  FaceCompareTest() {
    a_ = link_.temp().File("a.jpg");
    b_ = link_.temp().File("b.jpg");
    WriteFile(a_, Photo('a'));
    WriteFile(b_, Photo('b'));
  }
  int Compare(const std::string& img1, const std::string& img2) {
    return ops::ImageCompare(*link_.session(), img1, img2);
  }
  // The public folder holds no picture once a comparison has returned.
  bool NoTemporaryPicture() {
    // A folder that was never made counts as clean too: a comparison by path need not create it,
    // and fs::is_empty would throw on a missing one.
    const fs::path pub = testsupport::ProcessTempRoot() / "public";
    return !fs::exists(pub) || fs::is_empty(pub);
  }
  std::string LastRequestMember(const char* name) {
    JsonMessage j;
    return j.Parse(Sent(tag::kImageCompare).back()) ? j.GetString(name) : "<none>";
  }
  // A web server on loopback that serves Photo('a') as /face.jpg.
  std::unique_ptr<testing::LocalServer> ServeFace() {
    // The served bytes equal those of a_, so a comparison of the URL with a_ must match. The
    // folder is a fixture member and outlives the server a test holds locally.
    WriteFile(site_.File("face.jpg"), Photo('a'));
    return testing::LocalServer::Start(
        {"/usr/bin/python3", KVQ_STATIC_SERVER_SCRIPT, "{port_file}", site_.path().string()});
  }
  std::string a_, b_;
  testsupport::TempDir site_;
};

TEST_P(FaceCompareTest, PicturesByPathAndAsBase64) {
  EXPECT_EQ(Compare("", b_), kErrInvalidArg);
  EXPECT_EQ(Compare(a_, ""), kErrInvalidArg);
  // An empty argument is turned down before any traffic, so the simulator has seen no request with
  // any tag, not even a link check.
  EXPECT_TRUE(link_.sim().Requests().empty());

  // The simulator matches equal pictures. The whole request text is compared, which pins the
  // member order and the type 0 that marks a comparison of two pictures.
  EXPECT_EQ(Compare(a_, a_), kOk);
  EXPECT_EQ(Sent(tag::kImageCompare).back(),
            R"({"Img1":")" + util::Base64Encode(Photo('a')) + R"(","Img2":")" +
                util::Base64Encode(Photo('a')) + R"(","type":0})");
  EXPECT_EQ(Compare(a_, b_), kErrProtocol);  // two people

  // 1025 characters and more are the picture itself; it is stored for the
  // call only.
  const std::string data = util::Base64Encode(Photo('b'));
  // 900 bytes make 1200 Base64 characters, enough for the argument to be taken as data and not as
  // a path. With pictures of 768 bytes it would have 1024 characters and be read as a path.
  ASSERT_GE(data.size(), 1025u);
  // The data holds the same bytes as b_, so the two sides match although one came as text and the
  // other as a file.
  EXPECT_EQ(Compare(data, b_), kOk);
  EXPECT_EQ(LastRequestMember("Img1"), data);
  EXPECT_TRUE(NoTemporaryPicture());
}

TEST_P(FaceCompareTest, MissingOrEmptyPicturesGiveMinusSixBeforeAnyRequest) {
  const std::string empty = link_.temp().File("empty.jpg");
  WriteFile(empty, "");
  // The 5 is the length of "a.jpg", which the new name replaces, so the path reaches 1024
  // characters. If a_ has 40, the folder part has 35 and the name 1024 - 40 + 5 = 989.
  const std::string long_path = link_.temp().File(std::string(1024 - a_.size() + 5, 'p'));
  const std::tuple<std::string, std::string> rows[] = {
      {a_, link_.temp().File("missing.jpg")},
      {empty, b_},
      // 1024 characters are still a path (here, of no file).
      {long_path.substr(0, 1024), b_},
      // Base64 of nothing leaves an empty picture.
      {std::string(1100, '='), b_},
  };
  for (const auto& [img1, img2] : rows) {
    SCOPED_TRACE(img1.substr(0, 80));
    // The bad picture is once the second argument and otherwise the first, and the code is the
    // same for both places. The folder is checked after each row because a leftover of one row
    // would otherwise be blamed on a later one.
    EXPECT_EQ(Compare(img1, img2), kErrLocalFile);
    EXPECT_TRUE(NoTemporaryPicture());
  }
  EXPECT_TRUE(Sent(tag::kImageCompare).empty());
}

TEST_P(FaceCompareTest, PicturesFromUrlsAreDownloadedAndRemoved) {
  auto server = ServeFace();
  // Start can fail and give null, and the lines below use the pointer, so the test has to stop
  // here.
  ASSERT_TRUE(server);
  EXPECT_EQ(Compare(server->Url("/face.jpg"), a_), kOk);
  // The request carries the downloaded bytes, not the URL.
  EXPECT_EQ(LastRequestMember("Img1"), util::Base64Encode(Photo('a')));
  EXPECT_TRUE(NoTemporaryPicture());

  // The count before the failing downloads is kept, since the successful comparison above has
  // already sent one request.
  const std::size_t sent = Sent(tag::kImageCompare).size();
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/x.jpg";
  // A failed download gives kErrProtocol, unlike an unreadable local file, which gives
  // kErrLocalFile.
  EXPECT_EQ(Compare(a_, closed), kErrProtocol);
  // Here the first URL can be fetched and the second cannot, so a picture already downloaded has
  // to be removed on the failure path as well.
  EXPECT_EQ(Compare(server->Url("/face.jpg"), closed), kErrProtocol);
  EXPECT_TRUE(NoTemporaryPicture());
  EXPECT_EQ(Sent(tag::kImageCompare).size(), sent);
}

// The pictures made for the request are gone before it leaves: when the
// terminal has it, the public folder holds none of them, and the host's own
// pictures are where they were.
TEST_P(FaceCompareTest, TemporaryPicturesAreGoneWhenTheRequestArrives) {
  auto server = ServeFace();
  ASSERT_TRUE(server);
  std::mutex m;
  std::vector<std::string> seen;  // what the folders held as each request arrived
  // This handler replaces the simulator's own comparison and answers passFlag 0 to everything, so
  // the rows with two different pictures also end in kOk. What counts is the state of the folders
  // at the moment the request is handled.
  link_.sim().SetHandler(tag::kImageCompare, [&](const sim::Request& q, sim::Responder& a) {
    {
      std::lock_guard<std::mutex> lock(m);
      // An empty text means that all is well; otherwise the text names what was wrong, so a failed
      // comparison of the lists explains itself.
      seen.push_back(std::string(NoTemporaryPicture() ? "" : "temporary picture ") +
                     (fs::exists(a_) && fs::exists(b_) ? "" : "host picture gone"));
    }
    a.SendChecked(q.tag, R"({"passFlag":0})");
  });
  const std::string data = util::Base64Encode(Photo('b'));
  const std::tuple<std::string, std::string> rows[] = {
      {data, data}, {server->Url("/face.jpg"), server->Url("/face.jpg")}, {data, a_}, {a_, b_}};
  for (const auto& [img1, img2] : rows) {
    SCOPED_TRACE(img1.substr(0, 60) + " / " + img2.substr(0, 60));
    EXPECT_EQ(Compare(img1, img2), kOk);
  }
  std::lock_guard<std::mutex> lock(m);
  // Four rows must give four empty texts, which also proves that each comparison sent exactly one
  // request.
  EXPECT_EQ(seen, std::vector<std::string>(std::size(rows), ""));
}

TEST_P(FaceCompareTest, ComparisonAnswers) {
  // Success needs a passFlag that is present and 0. A missing one must not be read as 0, and an
  // answer that is JSON but no object fails the same way.
  const std::tuple<const char*, int> rows[] = {
      {R"({"passFlag":0})", kOk},
      {R"({"passFlag":2})", kErrProtocol},
      {R"({"score":99})", kErrProtocol},
      {"[0]", kErrProtocol},
  };
  for (const auto& [answer, code] : rows) {
    SCOPED_TRACE(answer);
    AnswerWith(tag::kImageCompare, answer);
    EXPECT_EQ(Compare(a_, b_), code);
  }
  // A refusal by the terminal keeps its own code and is not folded into kErrProtocol.
  link_.sim().SetHandler(tag::kImageCompare, [](const sim::Request&, sim::Responder& a) {
    a.SendRefusal();
  });
  EXPECT_EQ(Compare(a_, b_), kErrRefused);
}

TEST_P(FaceCompareTest, FaceFeatureSearch) {
  // An empty feature fails in Start itself, so no answer follows. Otherwise Start reports kOk for
  // a search under way, and the outcome comes through answers_.
  EXPECT_EQ(Start(ops::MakeFaceFeatureOneToNCompare(link_.session(), "")), kErrInvalidArg);
  // The terminal holds no faces of its own.
  ASSERT_EQ(Start(ops::MakeFaceFeatureOneToNCompare(link_.session(), "RkFDRQ==")), kOk);
  auto got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kErrProtocol);
  EXPECT_TRUE(got->result.texts.empty());
  ASSERT_TRUE(WorkersEnded());
  // The search shares its tag with the comparison of two pictures; type 1 and the FaceFeature
  // member set it apart.
  EXPECT_EQ(Sent(tag::kImageCompare).back(), R"({"type":1,"FaceFeature":"RkFDRQ=="})");

  AnswerWith(tag::kImageCompare,
             R"({"passFlag":0,"base64Face":"Rg==","base64_FaceFeature":"RkY=","ID":"12",)"
             R"("base64Finger":"no"})");
  ASSERT_EQ(Start(ops::MakeFaceFeatureOneToNCompare(link_.session(), "RkFDRQ==")), kOk);
  got = answers_.Wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, kOk);
  // The texts are the face, its feature and the ID, in that order. The finger member of the answer
  // is not passed on.
  EXPECT_EQ(got->result.texts, (std::vector<std::string>{"Rg==", "RkY=", "12"}));
  ASSERT_TRUE(WorkersEnded());
}

// A frame with its feature; the terminal knows the face it shows.
TEST_P(FaceCompareTest, FrameWithFeatureAndItsSearch) {
  ASSERT_EQ(Start(ops::MakeGetFrameWithFeature(link_.session())), kOk);
  auto frame = answers_.Wait();
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->code, kOk);
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(Sent(tag::kFrameWithFeature),
            std::vector<std::string>{R"({"type":0,"IsAutoCut":0})"});
  const auto png = util::Base64DecodeStrict(frame->Text(0));
  // The size check guards the read of bytes 1 to 3 below, where a PNG file carries the letters of
  // its name.
  ASSERT_TRUE(png && png->size() > 8);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");

  // Text 1 of the frame is the feature, handed on unchanged to the search. The person's ID comes
  // back as text 2.
  ASSERT_EQ(Start(ops::MakeFaceFeatureOneToNCompare(link_.session(), frame->Text(1))), kOk);
  auto found = answers_.Wait();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->code, kOk);
  EXPECT_EQ(found->Text(2), "0001");
  ASSERT_TRUE(WorkersEnded());
}

TEST_P(FaceCompareTest, FrameWithFeatureRefusalsAndBadAnswers) {
  // Only the USB link check reports the camera's state.
  if (GetParam() == sim::Transport::kHid) {
    link_.sim().UpdateInfo([](sim::TerminalInfo& info) { info.CameraStatus = 1; });
    EXPECT_EQ(Start(ops::MakeGetFrameWithFeature(link_.session())), kErrProtocol);
    // CameraStatus goes back to 0 in the same update, so the second refusal can come from
    // isSaveVideo alone.
    link_.sim().UpdateInfo([](sim::TerminalInfo& info) {
      info.CameraStatus = 0;
      info.isSaveVideo = 1;
    });
    EXPECT_EQ(Start(ops::MakeGetFrameWithFeature(link_.session())), kErrProtocol);
    link_.sim().UpdateInfo([](sim::TerminalInfo& info) { info.isSaveVideo = 0; });
    EXPECT_TRUE(Sent(tag::kFrameWithFeature).empty());
  }

  const std::tuple<const char*, int> rows[] = {{"no json", kErrProtocol}, {"{}", kOk}};
  for (const auto& [answer, code] : rows) {
    SCOPED_TRACE(answer);
    AnswerWith(tag::kFrameWithFeature, answer);
    // Start succeeds even for the row with the bad answer, because the answer is read later by the
    // worker; its code arrives through answers_.
    ASSERT_EQ(Start(ops::MakeGetFrameWithFeature(link_.session())), kOk);
    auto got = answers_.Wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, code);
    // Missing members read as empty texts.
    if (code == kOk) {
      EXPECT_EQ(got->result.texts, (std::vector<std::string>{"", ""}));
    }
    ASSERT_TRUE(WorkersEnded());
  }

  link_.sim().SetHandler(tag::kFrameWithFeature, [](const sim::Request& q, sim::Responder& a) {
    if (a.WaitForCustomer(sim::kWaitForever).proceeded()) a.SendChecked(q.tag, "{}");
  });
  ASSERT_EQ(Start(ops::MakeGetFrameWithFeature(link_.session())), kOk);
  // Both waits are needed before Cancel: the terminal must be holding the request and the session
  // must be reading. A cancel sent earlier could miss the read it is meant to end.
  ASSERT_TRUE(link_.sim().WaitUntilCustomerWaiting(5000));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return link_.session()->IsReading(); }));
  EXPECT_EQ(link_.session()->Cancel(), kOk);
  ASSERT_TRUE(WorkersEnded());
  // The two answers are those of the rows above; the cancelled operation delivers none.
  EXPECT_EQ(answers_.count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Transports, FaceCompareTest,
                         ::testing::Values(sim::Transport::kTcp, sim::Transport::kHid),
                         TransportName);

}  // namespace
}  // namespace kvq::fptest
